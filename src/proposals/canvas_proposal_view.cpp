/*
 * Builds the JSON answers for a proposal purely from the record passed in, without reading the
 * database. The outcome embeds the plain view and adds what the recorded Application says was
 * produced or undone. Repeating an apply or revert can therefore be answered from the stored
 * record, even if the documents have changed since.
 */
#include "proposals/canvas_proposal_view.h"

#include <string>

#include "json/convert.h"
#include "math_text/math_backslashes.h"

namespace qw::proposals {

namespace {

constexpr std::string_view kNoApplication = "提案缺少应用记录";

}  // namespace

json::Value canvas_proposal_view(const records::CanvasProposal& proposal) {
  // A revert keeps the Application, so these two fields stay filled afterwards: applied at canvas
  // revision 8 and reverted to 9, the view still gives 8 as the applied revision.
  const auto& application = proposal.application;
  // When the normalizer gives no value, the answer is used as it stands. The repair affects only
  // this output; the stored proposal keeps its own text.
  std::string answer = math_text::normalize_math_backslashes(proposal.answer).value_or(proposal.answer);
  return json::Object{
      {"actions", json::to_json_value(proposal.actions)},
      {"answer", std::move(answer)},
      {"applied_revision", application ? json::Value(application->canvas.revision) : json::Value(nullptr)},
      {"canvas_id", proposal.canvas_id},
      {"canvas_revision", proposal.canvas_revision},
      {"context_id", proposal.context_id},
      {"created_at", proposal.created_at},
      {"id", proposal.id},
      {"id_map", json::to_json_value(proposal.id_map)},
      {"revision", proposal.revision},
      {"run_id", proposal.run_id},
      {"status", json::to_json_value(proposal.status)},
      {"transaction_id", application ? json::Value(application->transaction_id) : json::Value(nullptr)},
      {"workspace_id", proposal.workspace_id},
  };
}

std::expected<json::Value, error::ApiError> canvas_proposal_outcome(const records::CanvasProposal& proposal) {
  if (!proposal.application) return std::unexpected(error::api_error_internal_with_text(kNoApplication));
  const records::Application& a = *proposal.application;
  // Two keys are set here and each branch below adds the same five, so clients find all seven
  // whatever the status. A key added to one branch has to be added to the other.
  json::Object outcome{{"proposal", canvas_proposal_view(proposal)}, {"transaction_id", a.transaction_id}};
  if (proposal.status == records::ProposalStatus::reverted) {
    json::Array removed_relations;
    // The relation rows are already deleted by now, so their ids come from the records the apply
    // kept.
    for (const records::Relation& relation : a.relations) removed_relations.push_back(relation.id);
    outcome.emplace("canvas", a.reverted_canvas ? json::to_json_value(*a.reverted_canvas) : json::Value(nullptr));
    outcome.emplace("documents", json::to_json_value(a.reverted_documents));
    outcome.emplace("relations", json::Array{});
    outcome.emplace("removed_document_ids", json::to_json_value(a.created_document_ids));
    outcome.emplace("removed_relation_ids", std::move(removed_relations));
  } else {
    // Taken for every status other than reverted, with the removed lists left empty because an
    // apply deletes nothing that is reported here.
    outcome.emplace("canvas", json::to_json_value(a.canvas));
    outcome.emplace("documents", json::to_json_value(a.documents));
    outcome.emplace("relations", json::to_json_value(a.relations));
    outcome.emplace("removed_document_ids", json::Array{});
    outcome.emplace("removed_relation_ids", json::Array{});
  }
  return json::Value(std::move(outcome));
}

}  // namespace qw::proposals
