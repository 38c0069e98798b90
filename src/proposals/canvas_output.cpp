/*
 * Parses model output in either of two shapes and hands back one flat proposal. A ready proposal
 * is passed on as it is, while tool output, with a separate list for each type of action, goes
 * through flatten. Errors from the JSON text and from reading the value both come back as a
 * JsonError.
 */
#include "proposals/canvas_output.h"

#include <variant>

#include "json/convert.h"

namespace qw::proposals {
namespace {

using namespace records;

// For a created end the id is the key of a document in the same proposal, not a stored identifier.
// The scene case leaves the switch to reach the final return, so every path returns a value.
Endpoint endpoint_from(EndpointKind kind, std::string id) {
  switch (kind) {
    case EndpointKind::document:
      return EndpointDocument{std::move(id)};
    case EndpointKind::created:
      return EndpointCreated{std::move(id)};
    case EndpointKind::anchor:
      return EndpointAnchor{std::move(id)};
    case EndpointKind::scene:
      break;
  }
  return EndpointScene{std::move(id)};
}

// Anything other than a note becomes a discussion.
DocumentKind document_kind_from(NoteKind kind) {
  return kind == NoteKind::note ? DocumentKind::note : DocumentKind::discussion;
}

// Takes the output by value so that its strings and lists can be moved into the actions. Relations
// are added last, after the documents they may name, and within a list the model's order is kept.
GeneratedProposal flatten(ToolOutput output) {
  GeneratedProposal proposal{std::move(output.answer), {}};
  for (CreateDocument& d : output.create_documents) {
    proposal.actions.push_back(CreateDocumentAction{std::move(d.key), std::move(d.title), std::move(d.text),
                                                    document_kind_from(d.kind), d.bounds,
                                                    std::move(d.source_numbers), std::move(d.source_object_ids)});
  }
  for (MoveObject& m : output.move_objects) {
    proposal.actions.push_back(MoveObjectAction{std::move(m.object_id), m.bounds});
  }
  for (ReplaceExcerpt& r : output.replace_excerpts) {
    proposal.actions.push_back(ReplaceExcerptAction{std::move(r.anchor_id), r.expected_version, std::move(r.replacement)});
  }
  for (CreateRelation& r : output.create_relations) {
    proposal.actions.push_back(CreateRelationAction{
        std::move(r.key), endpoint_from(r.source_kind, std::move(r.source_id)),
        endpoint_from(r.target_kind, std::move(r.target_id)), std::move(r.label), std::move(r.conditions),
        std::move(r.counterexamples), std::move(r.source_numbers), std::move(r.mapping),
        std::move(r.preserved_operations), std::move(r.missing_proof), std::move(r.next_validation)});
  }
  return proposal;
}

}  // namespace

std::expected<GeneratedProposal, json::JsonError> parse_canvas_output(std::string_view text) {
  auto value = json::value_from_json_text(text);
  if (!value) return std::unexpected(std::move(value.error()));
  auto output = model_tool_output_from_value(*value);
  if (!output) return std::unexpected(std::move(output.error()));
  // The visited value is a local, so its content can be moved out instead of copied.
  if (auto* generated = std::get_if<GeneratedProposal>(&*output)) return std::move(*generated);
  return flatten(std::move(std::get<ToolOutput>(*output)));
}

}  // namespace qw::proposals
