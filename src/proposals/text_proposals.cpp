/*
 * Moves a stored proposal between pending, applied, reverted and rejected, and writes the document
 * version that goes with an apply or a revert. Both of those open a transaction, load the
 * proposal, check its status, load the anchor and document at the caller's version, change the
 * document in memory, save it, store the proposal and commit. The commit comes last, so a failure
 * at an earlier step returns without reaching it. Rejecting is a status change alone.
 */
#include "proposals/text_proposals.h"

#include <string>
#include <utility>

#include "db/anchor_statements.h"
#include "db/document_statements.h"
#include "db/proposal_statements.h"
#include "db/transaction.h"
#include "proposals/storage_result.h"
#include "research/anchor_resolution.h"

namespace qw::proposals {

namespace {

using records::ProposalStatus;

// Shared by apply and reject, the two moves that start from pending.
constexpr std::string_view kAlreadyHandled = "该提案已处理";
constexpr std::string_view kNotApplied = "提案当前未处于已应用状态";
constexpr std::string_view kNoPreviousVersion = "提案缺少原版本";

// The anchor's document, refused with 409 unless it is at `expected_version`.
std::expected<std::pair<records::Anchor, records::Document>, error::ApiError> anchored_document(
    db::Connection& c, const records::Proposal& proposal, std::int64_t expected_version) {
  // The document is found through the anchor, so a failed anchor lookup ends here before any
  // version is compared.
  auto anchor = from_storage(db::get_anchor(c, proposal.anchor_id));
  if (!anchor) return std::unexpected(anchor.error());
  auto document = from_storage(db::get_document(c, anchor->document_id));
  if (!document) return std::unexpected(document.error());
  // The caller names the version it last saw. If it says 4 and the document stands at 5, the
  // change is refused and the error carries 5.
  if (document->current_version != expected_version) {
    return std::unexpected(error::api_error_version_conflict(document->current_version));
  }
  return std::pair{std::move(*anchor), std::move(*document)};
}

}  // namespace

std::expected<records::Proposal, error::ApiError> get_text_proposal(db::Connection& connection, std::string_view id) {
  return from_storage(db::get_proposal(connection, id));
}

std::expected<TextProposalChange, error::ApiError> apply_text_proposal(db::Connection& c, std::string_view id,
                                                                       std::int64_t expected_version) {
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  // Read inside the transaction, so the status test and the writes that depend on it belong
  // together.
  auto proposal = from_storage(db::get_proposal(c, id));
  if (!proposal) return std::unexpected(proposal.error());
  if (proposal->status != ProposalStatus::pending) {
    return std::unexpected(error::api_error_invalid_input(kAlreadyHandled));
  }
  auto anchored = anchored_document(c, *proposal, expected_version);
  if (!anchored) return std::unexpected(anchored.error());
  // These are references into `anchored`, so the document handed to the replacement is the same
  // one that is saved and returned.
  auto& [anchor, document] = *anchored;
  if (auto replaced = research::replace_anchored_excerpt(document, anchor, proposal->replacement); !replaced) {
    return std::unexpected(replaced.error());
  }
  const std::string reason = "proposal:" + proposal->id;
  if (auto saved = from_storage(db::save_document_version(c, document, expected_version, reason)); !saved) {
    return std::unexpected(saved.error());
  }
  // Equal to the document's version before the save, because anchored_document has checked it.
  // applied_version is taken from the document after the save; revert later compares against it,
  // so these lines must stay below the save.
  proposal->previous_version = expected_version;
  proposal->applied_version = document.current_version;
  proposal->status = ProposalStatus::applied;
  if (auto updated = from_storage(db::update_proposal_status(c, *proposal)); !updated) {
    return std::unexpected(updated.error());
  }
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return TextProposalChange{std::move(document), std::move(*proposal)};
}

std::expected<TextProposalChange, error::ApiError> revert_text_proposal(db::Connection& c, std::string_view id,
                                                                        std::int64_t expected_version) {
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  auto proposal = from_storage(db::get_proposal(c, id));
  if (!proposal) return std::unexpected(proposal.error());
  if (proposal->status != ProposalStatus::applied) return std::unexpected(error::api_error_invalid_input(kNotApplied));
  auto anchored = anchored_document(c, *proposal, expected_version);
  if (!anchored) return std::unexpected(anchored.error());
  records::Document& document = anchored->second;
  // Knowing the latest version is not enough to revert, since going back would drop edits made
  // after the apply. If the proposal was applied as 5 and the document is now at 6, an
  // expected_version of 6 passes anchored_document but is refused here.
  if (!proposal->applied_version || document.current_version != *proposal->applied_version) {
    return std::unexpected(error::api_error_version_conflict(document.current_version));
  }
  // Apply stores both versions along with the applied status, so a missing one is an internal
  // error and not the caller's mistake.
  if (!proposal->previous_version) return std::unexpected(error::api_error_internal_with_text(kNoPreviousVersion));
  auto previous = from_storage(db::get_document_version(c, document.id, *proposal->previous_version));
  if (!previous) return std::unexpected(previous.error());
  // Only these two fields are taken from the old version; the rest of the document stays as
  // loaded.
  document.title = std::move(previous->title);
  document.content = std::move(previous->content);
  const std::string reason = "revert-proposal:" + proposal->id;
  if (auto saved = from_storage(db::save_document_version(c, document, expected_version, reason)); !saved) {
    return std::unexpected(saved.error());
  }
  // No function here accepts a reverted proposal again: apply and reject want pending, revert
  // wants applied.
  proposal->status = ProposalStatus::reverted;
  if (auto updated = from_storage(db::update_proposal_status(c, *proposal)); !updated) {
    return std::unexpected(updated.error());
  }
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return TextProposalChange{std::move(document), std::move(*proposal)};
}

// Needs no version and opens no transaction of its own: it makes one read and one write and leaves
// the document alone.
std::expected<records::Proposal, error::ApiError> reject_text_proposal(db::Connection& c, std::string_view id) {
  auto proposal = from_storage(db::get_proposal(c, id));
  if (!proposal) return std::unexpected(proposal.error());
  if (proposal->status != ProposalStatus::pending) {
    return std::unexpected(error::api_error_invalid_input(kAlreadyHandled));
  }
  proposal->status = ProposalStatus::rejected;
  if (auto updated = from_storage(db::update_proposal_status(c, *proposal)); !updated) {
    return std::unexpected(updated.error());
  }
  return std::move(*proposal);
}

}  // namespace qw::proposals
