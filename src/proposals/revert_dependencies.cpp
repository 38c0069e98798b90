/*
 * Decides whether the documents an apply created can be deleted without breaking something that
 * refers to them. The workspace's relations, canvases and contexts are loaded once and searched
 * for each created document, while anchors are queried per document. The first reference found
 * ends the search with a 409. References that the revert itself will remove are left out of the
 * search.
 */
#include "proposals/revert_dependencies.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/anchor_statements.h"
#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/relation_statements.h"
#include "proposals/storage_result.h"

namespace qw::proposals {

namespace {

using namespace records;

constexpr std::string_view kDependentCode = "dependent_changes";
constexpr std::string_view kDependentMessage = "候选文稿已有后续引用，请先处理引用后再撤销";

// Returns the unexpected wrapper itself, so a caller can return it directly as its own failed
// result.
std::unexpected<error::ApiError> dependent_changes() {
  return std::unexpected(error::api_error_new(409, kDependentCode, kDependentMessage));
}

// A relation can hold a document in two ways: as either of its ends, or as evidence cited in a
// review of its claim. Without a claim only the ends count.
bool relation_refers_to(const Relation& relation, const std::string& document_id) {
  if (relation.source_id == document_id || relation.target_id == document_id) return true;
  if (!relation.claim) return false;
  return std::any_of(relation.claim->reviews.begin(), relation.claim->reviews.end(), [&](const ClaimReview& review) {
    return std::any_of(review.evidence.begin(), review.evidence.end(),
                       [&](const EvidenceRef& evidence) { return evidence.document_id == document_id; });
  });
}

bool canvas_refers_to(const Canvas& canvas, const std::string& document_id) {
  return std::any_of(canvas.objects.begin(), canvas.objects.end(),
                     [&](const CanvasObject& object) { return object.document_id == document_id; });
}

// Besides its sources, a context keeps scene snapshots, and an object in any of them counts as a
// reference too, even when the document is not among the sources.
bool context_refers_to(const Context& context, const std::string& document_id) {
  bool in_sources = std::any_of(context.sources.begin(), context.sources.end(),
                                [&](const ContextSource& source) { return source.document_id == document_id; });
  if (in_sources) return true;
  return std::any_of(context.scenes.begin(), context.scenes.end(), [&](const SceneSnapshot& scene) {
    return std::any_of(scene.objects.begin(), scene.objects.end(),
                       [&](const SceneObject& object) { return object.document_id == document_id; });
  });
}

// The workspace's relations, canvases and context payloads, gathered once; the payloads are read
// only when a document gets as far as the context check.
class WorkspaceReferences {
 public:
  // Any list that fails to load ends the whole check, so a partial picture is never taken as proof
  // that nothing refers to a document.
  static std::expected<WorkspaceReferences, error::ApiError> gather(db::Connection& c, const CanvasProposal& proposal,
                                                                    const Application& application) {
    WorkspaceReferences refs;
    // Remembered so that the apply's own relations can be skipped: the revert deletes them, and
    // counting them would block every proposal that related its new documents.
    for (const Relation& relation : application.relations) refs.created_relation_ids_.insert(relation.id);
    auto relations = from_storage(db::list_relations(c, proposal.workspace_id));
    if (!relations) return std::unexpected(relations.error());
    refs.relations_ = std::move(*relations);
    auto canvases = from_storage(db::list_canvases(c, proposal.workspace_id));
    if (!canvases) return std::unexpected(canvases.error());
    refs.canvases_ = std::move(*canvases);
    auto payloads = from_storage(db::list_context_payloads(c, proposal.workspace_id));
    if (!payloads) return std::unexpected(payloads.error());
    refs.context_payloads_ = std::move(*payloads);
    return refs;
  }

  // If the apply created document d1 and relation r1 pointing at it, r1 is ignored, but a later
  // relation r2 pointing at d1 makes this true. The target canvas is skipped because the revert
  // replaces its objects with the earlier ones; a card for d1 on another canvas does count.
  bool held_by_relation_or_canvas(const std::string& document_id, const std::string& target_canvas_id) const {
    bool by_relation = std::any_of(relations_.begin(), relations_.end(), [&](const Relation& relation) {
      return !created_relation_ids_.contains(relation.id) && relation_refers_to(relation, document_id);
    });
    if (by_relation) return true;
    return std::any_of(canvases_.begin(), canvases_.end(), [&](const Canvas& canvas) {
      return canvas.id != target_canvas_id && canvas_refers_to(canvas, document_id);
    });
  }

  std::expected<bool, error::ApiError> held_by_context(const std::string& document_id) {
    // Parsing happens on the first call only: with three created documents, the second and third
    // reuse the list. The member is set after every payload has parsed, so a failure leaves it
    // empty and not half filled.
    if (!contexts_) {
      std::vector<Context> contexts;
      for (const std::string& payload : context_payloads_) {
        auto context = db::context_from_column_text(payload);
        // A payload that does not parse stops the revert, since it might hold a reference that
        // cannot be seen.
        if (!context) return std::unexpected(error::internal_error_from_json(context.error()));
        contexts.push_back(std::move(*context));
      }
      contexts_ = std::move(contexts);
    }
    return std::any_of(contexts_->begin(), contexts_->end(),
                       [&](const Context& context) { return context_refers_to(context, document_id); });
  }

 private:
  std::set<std::string, std::less<>> created_relation_ids_;
  std::vector<Relation> relations_;
  std::vector<Canvas> canvases_;
  std::vector<std::string> context_payloads_;
  // Empty until held_by_context first needs it, which is why that method is not const. An engaged
  // but empty vector means the workspace has no contexts, and is not parsed again.
  std::optional<std::vector<Context>> contexts_;
};

}  // namespace

std::expected<void, error::ApiError> check_no_dependent_changes(db::Connection& c, const CanvasProposal& proposal,
                                                                const Application& application) {
  auto refs = WorkspaceReferences::gather(c, proposal, application);
  if (!refs) return std::unexpected(refs.error());
  // Only created documents are examined; rewritten ones are not deleted, so references to them
  // stay valid. With no created documents the loop does not run and the check passes, provided the
  // lists could be loaded.
  for (const std::string& document_id : application.created_document_ids) {
    if (refs->held_by_relation_or_canvas(document_id, proposal.canvas_id)) return dependent_changes();
    auto anchored = from_storage(db::document_has_anchors(c, document_id));
    if (!anchored) return std::unexpected(anchored.error());
    if (*anchored) return dependent_changes();
    // Left until last because it may have to parse every context; a hit on a relation, canvas or
    // anchor avoids that work.
    auto in_context = refs->held_by_context(document_id);
    if (!in_context) return std::unexpected(in_context.error());
    if (*in_context) return dependent_changes();
  }
  return {};
}

}  // namespace qw::proposals
