/*
 * Takes an applied proposal back by working from the Application stored inside it. All checks run
 * first, while the created rows still exist to be compared; then relations and documents are
 * deleted, rewritten documents and the canvas are put back, and the proposal is saved. The
 * restored records are added to the same Application, from which a repeated call is answered.
 */
#include "proposals/canvas_proposal_revert.h"

#include <string>
#include <utility>

#include "db/canvas_statements.h"
#include "db/document_statements.h"
#include "db/relation_statements.h"
#include "db/transaction.h"
#include "json/convert.h"
#include "proposals/canvas_proposal_store.h"
#include "proposals/canvas_proposal_view.h"
#include "proposals/revert_dependencies.h"
#include "proposals/storage_result.h"

namespace qw::proposals {

namespace {

using namespace records;
using Result = std::expected<void, error::ApiError>;

constexpr std::string_view kNotApplied = "提案当前未应用";
constexpr std::string_view kNoApplication = "提案缺少应用记录";
constexpr std::string_view kRelationChanged = "提案创建的研究关系已有后续修改";

// Everything the apply produced is still as the apply left it.
Result check_unchanged_since_apply(db::Connection& c, const Application& application) {
  // Documents are compared by version number alone: one recorded at version 2 and now at 3 gives a
  // conflict that names 3.
  for (const Document& recorded : application.documents) {
    auto current = from_storage(db::get_document(c, recorded.id));
    if (!current) return std::unexpected(current.error());
    if (current->current_version != recorded.current_version) {
      return std::unexpected(error::api_error_version_conflict(current->current_version));
    }
  }
  for (const Relation& recorded : application.relations) {
    auto current = from_storage(db::get_relation(c, recorded.id));
    if (!current) return std::unexpected(current.error());
    // Relations are compared through their whole JSON form, so a difference in any field written
    // there stops the revert.
    if (json::to_json_value(*current) != json::to_json_value(recorded)) {
      return std::unexpected(error::api_error_invalid_input(kRelationChanged));
    }
  }
  return {};
}

// Relations go first, so that no created relation outlives a created document it points to. The
// documents come from the list of created ids; those that existed before the apply are left to
// restore_rewritten.
Result remove_created(db::Connection& c, const Application& application) {
  for (const Relation& relation : application.relations) {
    if (auto deleted = from_storage(db::delete_relation(c, relation.id)); !deleted) return deleted;
  }
  for (const std::string& document_id : application.created_document_ids) {
    if (auto deleted = from_storage(db::delete_document_with_versions(c, document_id)); !deleted) return deleted;
  }
  return {};
}

// Puts old content back by adding a version, not by removing one. If the apply took a document
// from version 3 to 4, the copy taken at 3 is saved on top of 4, and the history in between stays.
Result restore_rewritten(db::Connection& c, const CanvasProposal& proposal, Application& application) {
  const std::string reason = "revert-canvas-proposal:" + proposal.id;
  for (const Document& before : application.before_documents) {
    auto current = from_storage(db::get_document(c, before.id));
    if (!current) return std::unexpected(current.error());
    // A copy, so that before_documents keeps the record as it was before the apply, while
    // reverted_documents receives the one that went through the save.
    Document restored = before;
    if (auto saved = from_storage(db::save_document_version(c, restored, current->current_version, reason)); !saved) {
      return saved;
    }
    application.reverted_documents.push_back(std::move(restored));
  }
  return {};
}

}  // namespace

std::expected<json::Value, error::ApiError> revert_canvas_proposal(db::Connection& c, std::string_view id,
                                                                   std::int64_t expected_revision,
                                                                   std::int64_t expected_canvas_revision) {
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  auto proposal = load_canvas_proposal(c, id);
  if (!proposal) return std::unexpected(proposal.error());
  // Comes before the revision check because the revert itself raised the revision: a client
  // repeating its request with the old number gets the recorded outcome, not a conflict.
  if (proposal->status == ProposalStatus::reverted) return canvas_proposal_outcome(*proposal);
  if (proposal->revision != expected_revision) {
    return std::unexpected(error::api_error_version_conflict(proposal->revision));
  }
  if (proposal->status != ProposalStatus::applied) return std::unexpected(error::api_error_invalid_input(kNotApplied));
  if (!proposal->application) return std::unexpected(error::api_error_internal_with_text(kNoApplication));
  // A reference into the proposal, not a copy: the reverted documents and canvas added through it
  // are stored when the proposal is saved below.
  Application& application = *proposal->application;

  auto canvas = from_storage(db::get_canvas(c, proposal->canvas_id));
  if (!canvas) return std::unexpected(canvas.error());
  // Both comparisons are needed. If the apply left the canvas at 8 and it is now at 9, a caller
  // sending 8 fails the first and a caller sending 9 fails the second; both are told 9. Later
  // canvas work is therefore never overwritten.
  if (canvas->revision != expected_canvas_revision || canvas->revision != application.canvas.revision) {
    return std::unexpected(error::api_error_version_conflict(canvas->revision));
  }
  if (auto unchanged = check_unchanged_since_apply(c, application); !unchanged) {
    return std::unexpected(unchanged.error());
  }
  // Must pass before remove_created, since deleting a document that something else refers to would
  // leave that reference pointing at nothing.
  if (auto free = check_no_dependent_changes(c, *proposal, application); !free) return std::unexpected(free.error());

  if (auto removed = remove_created(c, application); !removed) return std::unexpected(removed.error());
  if (auto restored = restore_rewritten(c, *proposal, application); !restored) {
    return std::unexpected(restored.error());
  }
  Canvas earlier = application.before_canvas;
  // The copy still carries its revision from before the apply. With that at 7 and the canvas now
  // at 8, it is handed over as 8 and stored as 9, so revisions keep rising even though the content
  // goes back.
  earlier.revision = expected_canvas_revision;
  if (auto saved = from_storage(db::update_canvas(c, earlier)); !saved) return std::unexpected(saved.error());
  application.reverted_canvas = std::move(earlier);

  proposal->status = ProposalStatus::reverted;
  if (auto raised = raise_revision(*proposal); !raised) return std::unexpected(raised.error());
  if (auto stored = save_canvas_proposal(c, *proposal); !stored) return std::unexpected(stored.error());
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return canvas_proposal_outcome(*proposal);
}

}  // namespace qw::proposals
