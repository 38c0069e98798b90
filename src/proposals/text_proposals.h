#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/run_proposal.h"
#include "records/workspace.h"

// The life of a text proposal after its rewrite run: apply writes the replacement into the
// anchor's document as a new version, revert writes the earlier title and content back as a
// further version, reject only marks it. Nothing is ever deleted.
namespace qw::proposals {

// The anchor's document after the change, and the proposal as stored.
struct TextProposalChange {
  records::Document document;
  records::Proposal proposal;
};

// The stored proposal, whatever its status; 404 without a row.
std::expected<records::Proposal, error::ApiError> get_text_proposal(db::Connection& connection, std::string_view id);

// In one transaction: 422 "该提案已处理" unless pending; the anchor and its document (404); 409
// when the document is not at `expected_version`; the excerpt replaced (its failures unchanged);
// the document saved with the reason "proposal:{id}"; the proposal applied with its two versions.
std::expected<TextProposalChange, error::ApiError> apply_text_proposal(db::Connection& connection,
                                                                       std::string_view id,
                                                                       std::int64_t expected_version);

// In one transaction: 422 "提案当前未处于已应用状态" unless applied; 409 when the document is not at
// `expected_version` or moved past the applied version; the previous version's title and content
// saved with the reason "revert-proposal:{id}" (metadata kept); the proposal reverted, its
// versions kept.
std::expected<TextProposalChange, error::ApiError> revert_text_proposal(db::Connection& connection,
                                                                        std::string_view id,
                                                                        std::int64_t expected_version);

// 422 "该提案已处理" unless pending; else the proposal rejected. Touches nothing else.
std::expected<records::Proposal, error::ApiError> reject_text_proposal(db::Connection& connection,
                                                                       std::string_view id);

}  // namespace qw::proposals
