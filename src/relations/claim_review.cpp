/*
 * Applies a confirmed review to a relation's claim in two stages. check_review_input judges the
 * input alone and gives the status to store. record_claim_review takes that status as `recorded`
 * and, in one transaction, checks the evidence against the database, compares revisions, extends
 * the review history and writes the claim. It does not repeat the first stage, so the caller must
 * run that before it.
 */
#include "relations/claim_review.h"

#include <algorithm>
#include <string>

#include "db/anchor_statements.h"
#include "db/document_statements.h"
#include "db/relation_statements.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "relations/claim_rules.h"
#include "relations/storage_failure.h"
#include "util/unicode_text.h"
#include "util/time.h"

namespace qw::relations {

namespace {

constexpr std::string_view kConfirmationNeeded = "研究状态变更需要人工确认和判断依据";
constexpr std::string_view kEvidenceNeeded = "该研究状态需要带版本的证据";
constexpr std::string_view kCounterexampleNeeded = "被反驳状态需要反例证据";
constexpr std::string_view kSupportNeeded = "支持状态需要支持证据或论证来源";
constexpr std::string_view kAnchorMismatch = "证据锚点与文稿版本不一致";
constexpr std::string_view kNoClaim = "请先填写研究关系的对应与条件";
constexpr std::string_view kClaimConflictCode = "claim_version_conflict";
constexpr std::string_view kClaimConflictMessage = "研究关系已更新，请读取当前内容后确认";
constexpr std::string_view kReviewer = "local_user";

bool is_counterexample(const records::EvidenceRef& entry) {
  return entry.role == records::EvidenceRole::counterexample;
}

// Both detail keys carry the same number: with the claim at revision 5, each is 5.
error::ApiError claim_version_conflict(std::int64_t current) {
  error::ApiError conflict = error::api_error_new(409, kClaimConflictCode, kClaimConflictMessage);
  conflict.details = json::Object{{"current_claim_revision", json::Value(current)},
                                  {"current_version", json::Value(current)}};
  return conflict;
}

// The order matters: the document is fetched within the workspace, but its version by document id
// alone, so the first lookup is what keeps out a document of another workspace. An entry without
// an anchor is complete once its version is found.
std::expected<void, error::ApiError> check_evidence_ref(db::Connection& c, std::string_view workspace_id,
                                                        const records::EvidenceRef& entry) {
  auto document = db::get_document_in_workspace(c, entry.document_id, workspace_id);
  if (!document) return storage_failure<void>(document.error());
  auto version = db::get_document_version(c, entry.document_id, entry.version);
  if (!version) return storage_failure<void>(version.error());
  if (!entry.anchor_id) return {};
  auto anchor = db::get_anchor(c, *entry.anchor_id);
  if (!anchor) return storage_failure<void>(anchor.error());
  // The anchor was fetched by id alone, so all three fields are compared. An anchor on version 2
  // cannot back an entry that cites version 3.
  if (anchor->workspace_id != workspace_id || anchor->document_id != entry.document_id ||
      anchor->version != entry.version) {
    return std::unexpected(error::api_error_invalid_input(kAnchorMismatch));
  }
  return {};
}

}  // namespace

std::expected<records::ClaimStatus, error::ApiError> check_review_input(const records::ReviewInput& input) {
  using records::ClaimStatus;
  if (!input.confirmed || util::is_blank(input.reason)) {
    return std::unexpected(error::api_error_invalid_input(kConfirmationNeeded));
  }
  // These statuses return before the evidence rules, so their evidence list may be empty.
  if (!records::is_past_candidate(input.status)) return input.status;
  // verified is accepted as input but recorded as established, and is held to the same evidence
  // rule.
  ClaimStatus recorded = input.status == ClaimStatus::verified ? ClaimStatus::established : input.status;
  if (input.evidence.empty()) return std::unexpected(error::api_error_invalid_input(kEvidenceNeeded));
  // A refutation needs at least one counterexample; the other statuses need at least one entry
  // that is not one. A list with one of each kind passes both ways.
  if (recorded == ClaimStatus::refuted) {
    if (std::ranges::none_of(input.evidence, is_counterexample)) {
      return std::unexpected(error::api_error_invalid_input(kCounterexampleNeeded));
    }
  } else if (std::ranges::all_of(input.evidence, is_counterexample)) {
    return std::unexpected(error::api_error_invalid_input(kSupportNeeded));
  }
  return recorded;
}

std::expected<void, error::ApiError> check_evidence_refs(db::Connection& connection, std::string_view workspace_id,
                                                         const std::vector<records::EvidenceRef>& evidence) {
  // Stops at the first entry that fails; an empty list passes.
  for (const records::EvidenceRef& entry : evidence) {
    if (auto checked = check_evidence_ref(connection, workspace_id, entry); !checked) return checked;
  }
  return {};
}

std::expected<records::Relation, error::ApiError> record_claim_review(db::Connection& connection, std::string_view id,
                                                                      const records::ReviewInput& input,
                                                                      records::ClaimStatus recorded) {
  using Result = records::Relation;
  // Begun before the first read, so the revision compared below and the write that depends on it
  // belong to the same transaction.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return storage_failure<Result>(transaction.error());
  auto relation = db::get_relation(connection, id);
  if (!relation) return storage_failure<Result>(relation.error());
  // The workspace comes from the stored relation, not from the input, so evidence has to lie in
  // the relation's own workspace.
  if (auto checked = check_evidence_refs(connection, relation->workspace_id, input.evidence); !checked) {
    return std::unexpected(checked.error());
  }
  if (!relation->claim) return std::unexpected(error::api_error_invalid_input(kNoClaim));
  // A reference into the loaded relation: the edits below also change the record that is returned.
  records::Claim& claim = *relation->claim;
  // Keeps a review of outdated content from being stored: input expecting revision 4 against a
  // stored 5 is refused, and the conflict reports 5.
  if (claim.revision != input.expected_claim_revision) return std::unexpected(claim_version_conflict(claim.revision));
  // Can fail, so it runs before any field of the claim is changed.
  auto next = next_claim_revision(claim.revision);
  if (!next) return std::unexpected(next.error());

  claim.revision = *next;
  claim.status = recorded;
  // The new entry carries the same revision and status as the claim itself, so the last review
  // matches the claim's state. Earlier entries stay in place.
  claim.reviews.push_back(records::ClaimReview{
      .claim_revision = *next,
      .status = recorded,
      .evidence = input.evidence,
      .reason = input.reason,
      .confirmed_at = util::now_rfc3339(),
      .confirmed_by = std::string(kReviewer),
  });
  claim.review_required = false;
  if (auto updated = db::update_relation_claim(connection, relation->id, claim); !updated) {
    return storage_failure<Result>(updated.error());
  }
  if (auto touched = db::touch_workspace(connection, relation->workspace_id); !touched) {
    return storage_failure<Result>(touched.error());
  }
  // The stored claim keeps false; the answer shows what every later read will compute.
  if (auto refreshed = db::refresh_review_required(connection, *relation); !refreshed) {
    return storage_failure<Result>(refreshed.error());
  }
  // Comes after the refresh, so a failure there also returns before the review is committed.
  if (auto committed = transaction->commit(); !committed) return storage_failure<Result>(committed.error());
  return std::move(*relation);
}

}  // namespace qw::relations
