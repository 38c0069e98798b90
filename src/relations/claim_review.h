#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/research.h"
#include "records/research_input.h"

// The human review of a claim: the one step that appends to a claim's reviews and the one that
// sets a research state past "candidate".
namespace qw::relations {

// The handler's checks, before any storage access, in this order: `confirmed` set and a reason
// that is not blank by Unicode White_Space ("研究状态变更需要人工确认和判断依据"); "analogy" and
// "candidate" then pass with the evidence unexamined; "verified" is recorded as "established";
// the other states need evidence ("该研究状态需要带版本的证据"), "refuted" a counterexample among
// it ("被反驳状态需要反例证据"), "supported" and "established" an entry that is not one
// ("支持状态需要支持证据或论证来源"). Gives the status to record; every failure is 422.
std::expected<records::ClaimStatus, error::ApiError> check_review_input(const records::ReviewInput& input);

// Each entry in order against storage: its document in the workspace (404, or 422 "文稿属于其他
// 工作区"), that document's version (404), and its anchor when given (404), which must lie in the
// workspace on that document and version (422 "证据锚点与文稿版本不一致"). The first failure is
// returned; an empty list passes.
std::expected<void, error::ApiError> check_evidence_refs(db::Connection& connection, std::string_view workspace_id,
                                                         const std::vector<records::EvidenceRef>& evidence);

// Records a checked review (check_review_input gave `recorded`) on relation `id` in one
// transaction: the relation (404), its evidence (check_evidence_refs), a claim (422 "请先填写研究关系的
// 对应与条件") at `input.expected_claim_revision` (else 409 "claim_version_conflict" with details
// {"current_claim_revision": r, "current_version": r}). The claim moves to the next revision and the
// recorded status, gains the review (stamped now by "local_user") and is stored with
// review_required false; the relation given back has the flag recomputed.
std::expected<records::Relation, error::ApiError> record_claim_review(db::Connection& connection, std::string_view id,
                                                                      const records::ReviewInput& input,
                                                                      records::ClaimStatus recorded);

}  // namespace qw::relations
