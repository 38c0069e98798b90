#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "json/describe.h"
#include "json/error.h"
#include "json/value.h"

// Text proposals: the replacement of one anchored excerpt that a rewrite run leaves behind.
namespace qw::records {

// Also the status of a canvas proposal.
enum class ProposalStatus { pending, applied, reverted, rejected };
constexpr auto describe_json(json::Tag<ProposalStatus>) {
  return json::unit_enum<ProposalStatus>("pending", "applied", "reverted", "rejected");
}

struct Proposal {
  std::string id;
  std::string workspace_id;
  std::string run_id;
  std::string anchor_id;
  std::string replacement;
  ProposalStatus status = ProposalStatus::pending;
  std::optional<std::int64_t> applied_version;   // the version applying wrote
  std::optional<std::int64_t> previous_version;  // the version current before; needed to revert
  std::string created_at;
  bool operator==(const Proposal&) const = default;
};
constexpr auto describe_json(json::Tag<Proposal>) {
  using P = Proposal;
  return json::record<P>("Proposal", json::required("id", &P::id), json::required("workspace_id", &P::workspace_id),
                         json::required("run_id", &P::run_id), json::required("anchor_id", &P::anchor_id),
                         json::required("replacement", &P::replacement), json::required("status", &P::status),
                         json::optional("applied_version", &P::applied_version),
                         json::optional("previous_version", &P::previous_version),
                         json::required("created_at", &P::created_at));
}

// The status as the `status` column holds it (its name) and back.
std::expected<ProposalStatus, std::string> match_proposal_status_variant(std::string_view name);
json::Value proposal_status_to_value(ProposalStatus status);
std::expected<ProposalStatus, json::JsonError> proposal_status_from_value(const json::Value& value);

// A proposal as a JSON value, for the apply and revert answers (keys sorted).
json::Value proposal_to_value(const Proposal& proposal);

}  // namespace qw::records
