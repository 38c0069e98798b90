/*
 * Carries out a pending proposal in one transaction: it creates and rewrites documents, places and
 * moves canvas objects, adds relations, and marks the proposal as applied. apply_canvas_proposal
 * loads the records and checks status and revisions before anything is written. ProposalApplier
 * then does the work action by action, writing documents and relations to the database but
 * changing the canvas only in memory, to be saved once at the end. Along the way it fills an
 * Application with the state before and after, which is stored in the proposal.
 */
#include "proposals/canvas_proposal_apply.h"

#include <string>
#include <utility>
#include <variant>

#include "canvas_state/apply_canvas_proposal.h"
#include "db/anchor_statements.h"
#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/relation_statements.h"
#include "db/transaction.h"
#include "json/convert.h"
#include "proposals/canvas_id_map.h"
#include "proposals/canvas_proposal_store.h"
#include "proposals/canvas_proposal_view.h"
#include "proposals/storage_result.h"
#include "records/block_text.h"
#include "relations/endpoint_key.h"
#include "relations/relation_endpoint.h"
#include "research/anchor_resolution.h"
#include "util/time.h"
#include "util/uuid.h"

namespace qw::proposals {

namespace {

using namespace records;
using Result = std::expected<void, error::ApiError>;

constexpr std::string_view kCannotApply = "提案当前无法应用";
constexpr std::string_view kCreatedReason = "canvas-proposal";
constexpr std::string_view kMissingId = "画布提案缺少候选标识";

// The work of one apply: the proposal, its context, the working canvas and the record it fills.
class ProposalApplier {
 public:
  // Holds references only. The canvas and the application are changed in place, while the proposal
  // and context are just read, so all four must outlive the applier.
  ProposalApplier(db::Connection& c, const CanvasProposal& proposal, const Context& context, Canvas& canvas,
                  Application& application)
      : c_(c), proposal_(proposal), context_(context), canvas_(canvas), application_(application) {}

  Result operator()(const CreateDocumentAction& a) {
    // Both ids come from the proposal's map instead of being made here, so a relation that names
    // this key resolves to the same document.
    auto id = mapped_id(a.key);
    auto object_id = mapped_id(a.key + ":object");
    // An internal error rather than invalid input, because build_id_map gives each created
    // document both names.
    if (!id || !object_id) return std::unexpected(error::api_error_internal_with_text(kMissingId));
    json::Object metadata{
        {"canvas_proposal_id", proposal_.id},       {"context_id", context_.id},
        {"question", context_.question},            {"run_id", proposal_.run_id},
        {"source_numbers", json::to_json_value(a.source_numbers)},
        {"source_object_ids", json::to_json_value(a.source_object_ids)},
    };
    Document document = db::new_document(proposal_.workspace_id, a.title, a.kind, content_from_text(a.text),
                                         std::move(metadata));
    // Replaces the id from new_document before the insert, so the row is stored under the mapped
    // id.
    document.id = *id;
    if (auto inserted = from_storage(db::insert_document(c_, document, kCreatedReason)); !inserted) return inserted;
    canvas_.objects.push_back(CanvasObject{*object_id, document.id, a.bounds.x, a.bounds.y, a.bounds.width,
                                           a.bounds.height});
    application_.created_document_ids.push_back(document.id);
    // The move comes last, since the lines above still read document.id.
    application_.documents.push_back(std::move(document));
    return {};
  }

  // An id only the editor state knows is moved there alone, by apply_canvas_proposal_to_state.
  Result operator()(const MoveObjectAction& a) {
    for (CanvasObject& object : canvas_.objects) {
      if (object.id != a.object_id) continue;
      object.x = a.bounds.x;
      object.y = a.bounds.y;
      object.width = a.bounds.width;
      object.height = a.bounds.height;
      break;
    }
    return {};
  }

  Result operator()(const ReplaceExcerptAction& a) {
    auto anchor = from_storage(db::get_anchor(c_, a.anchor_id));
    if (!anchor) return std::unexpected(anchor.error());
    // The anchor is fetched by its id alone; this lookup is what ties its document to the
    // proposal's workspace.
    auto document = from_storage(db::get_document_in_workspace(c_, anchor->document_id, proposal_.workspace_id));
    if (!document) return std::unexpected(document.error());
    // The document may have changed since the proposal was made. If the action expects version 3
    // and the document is at 4, the apply stops with a conflict that reports 4.
    if (document->current_version != a.expected_version) {
      return std::unexpected(error::api_error_version_conflict(document->current_version));
    }
    // Copied before the replacement below changes the document in place, so the record keeps the
    // old content.
    application_.before_documents.push_back(*document);
    if (auto replaced = research::replace_anchored_excerpt(*document, *anchor, a.replacement); !replaced) {
      return replaced;
    }
    // The reason carries the proposal's id, so the saved version can be traced back to it.
    const std::string reason = std::string(kCreatedReason) + ":" + proposal_.id;
    if (auto saved = from_storage(db::save_document_version(c_, *document, a.expected_version, reason)); !saved) {
      return saved;
    }
    application_.documents.push_back(std::move(*document));
    return {};
  }

  // Relations come in a second pass, once every document of the proposal exists.
  Result operator()(const CreateRelationAction&) { return {}; }

  // Resolves both ends, checks each against the workspace, then stores the relation with its
  // claim. A created end resolves through the id map, and the workspace check follows the document
  // inserts of the first pass.
  Result create_relation(const CreateRelationAction& a) {
    auto id = mapped_id(a.key);
    if (!id) return std::unexpected(error::api_error_internal_with_text(kMissingId));
    auto source = resolve_action_endpoint(a.source, proposal_.id_map, context_);
    if (!source) return std::unexpected(source.error());
    auto target = resolve_action_endpoint(a.target, proposal_.id_map, context_);
    if (!target) return std::unexpected(target.error());
    for (const ResearchEndpoint* end : {&*source, &*target}) {
      if (auto checked = relations::check_endpoint_workspace(c_, proposal_.workspace_id, *end); !checked) {
        return checked;
      }
    }
    Relation relation;
    relation.id = *id;
    relation.workspace_id = proposal_.workspace_id;
    // Both keys are taken before the endpoints are moved into the relation below.
    relation.source_id = relations::research_endpoint_key(*source);
    relation.target_id = relations::research_endpoint_key(*target);
    relation.source_ref = std::move(*source);
    relation.target_ref = std::move(*target);
    relation.kind = "research";
    relation.label = a.label;
    relation.created_at = util::now_rfc3339();
    Claim claim;
    // The claim enters as a candidate, with its conditions, counterexamples and missing proof
    // copied from the action.
    claim.status = ClaimStatus::candidate;
    claim.conditions = a.conditions;
    claim.counterexamples = a.counterexamples;
    for (std::uint64_t number : a.source_numbers) {
      // Source 3 of context "c1" becomes "context:c1#source:3", which keeps the number meaningful
      // outside its context.
      claim.sources.push_back("context:" + context_.id + "#source:" + std::to_string(number));
    }
    claim.mapping = a.mapping;
    claim.preserved_operations = a.preserved_operations;
    claim.missing_proof = a.missing_proof;
    claim.next_validation = a.next_validation;
    relation.claim = std::move(claim);
    if (auto inserted = from_storage(db::insert_relation(c_, relation)); !inserted) return inserted;
    application_.relations.push_back(std::move(relation));
    return {};
  }

 private:
  // Returns null for a missing key. The pointer leads into the proposal's own map, so it holds
  // only while that map is unchanged.
  const std::string* mapped_id(const std::string& key) const {
    auto found = proposal_.id_map.find(key);
    return found == proposal_.id_map.end() ? nullptr : &found->second;
  }

  db::Connection& c_;
  const CanvasProposal& proposal_;
  const Context& context_;
  Canvas& canvas_;
  Application& application_;
};

// Two passes over the same list: the first handles all but relations, the second only relations.
// The first failure ends the work and may leave earlier writes behind, so this must run inside a
// transaction that is not committed on error.
Result carry_out_actions(ProposalApplier& applier, const std::vector<CanvasAction>& actions) {
  for (const CanvasAction& action : actions) {
    if (auto done = std::visit(applier, action); !done) return done;
  }
  for (const CanvasAction& action : actions) {
    const auto* relation = std::get_if<CreateRelationAction>(&action);
    if (!relation) continue;
    if (auto done = applier.create_relation(*relation); !done) return done;
  }
  return {};
}

}  // namespace

std::expected<json::Value, error::ApiError> apply_canvas_proposal(db::Connection& c, std::string_view id,
                                                                  std::int64_t expected_revision,
                                                                  std::int64_t expected_canvas_revision) {
  // Begun before the first read, so the checks and the writes belong to one transaction. Every
  // error return below leaves before commit is reached.
  auto transaction = from_storage(db::Transaction::begin(c));
  if (!transaction) return std::unexpected(transaction.error());
  auto proposal = load_canvas_proposal(c, id);
  if (!proposal) return std::unexpected(proposal.error());
  // Tested before the revisions because applying raises the proposal's own revision: a repeated
  // request still carries the old number, and gets the stored outcome instead of a conflict or a
  // second apply.
  if (proposal->status == ProposalStatus::applied) return canvas_proposal_outcome(*proposal);
  if (proposal->status != ProposalStatus::pending) {
    return std::unexpected(error::api_error_invalid_input(kCannotApply));
  }
  if (proposal->revision != expected_revision) {
    return std::unexpected(error::api_error_version_conflict(proposal->revision));
  }
  auto context = from_storage(db::get_context(c, proposal->context_id));
  if (!context) return std::unexpected(context.error());
  auto canvas = from_storage(db::get_canvas(c, proposal->canvas_id));
  if (!canvas) return std::unexpected(canvas.error());
  // The canvas must match both what the caller saw and what the proposal was made for. With a
  // proposal made at revision 5 and a canvas now at 6, a caller sending 6 passes the first test
  // but fails the second.
  if (canvas->revision != expected_canvas_revision || canvas->revision != proposal->canvas_revision) {
    return std::unexpected(error::api_error_version_conflict(canvas->revision));
  }

  Application application;
  application.transaction_id = util::new_id();
  // A copy, taken before the applier starts to change the working canvas.
  application.before_canvas = *canvas;
  ProposalApplier applier(c, *proposal, *context, *canvas, application);
  if (auto done = carry_out_actions(applier, proposal->actions); !done) return std::unexpected(done.error());
  // Runs after the actions, when the working canvas already has its new and moved objects, and
  // before the save, so the editor state is stored together with them.
  if (auto drawn = canvas_state::apply_canvas_proposal_to_state(application.before_canvas, *canvas, *proposal);
      !drawn) {
    return std::unexpected(drawn.error());
  }
  if (auto saved = from_storage(db::update_canvas(c, *canvas)); !saved) return std::unexpected(saved.error());
  // The working canvas is moved away here and must not be read afterwards.
  application.canvas = std::move(*canvas);

  // The filled record, the new status and the raised revision are saved together, in the same
  // transaction as the changes they describe.
  proposal->application = std::move(application);
  proposal->status = ProposalStatus::applied;
  if (auto raised = raise_revision(*proposal); !raised) return std::unexpected(raised.error());
  if (auto stored = save_canvas_proposal(c, *proposal); !stored) return std::unexpected(stored.error());
  if (auto committed = from_storage(transaction->commit()); !committed) return std::unexpected(committed.error());
  return canvas_proposal_outcome(*proposal);
}

}  // namespace qw::proposals
