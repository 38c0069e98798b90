/*
 * Carries a proposal's actions over into the stored canvas's editable state and commits the result
 * to `changed`. It makes two passes over the actions: the first adds created cards and moves
 * objects, the second draws relations as connectors, each with a link view, between whatever is
 * then on the canvas. `changed` must already hold the created objects, because their cards are
 * built from it. Only the final commit gets `changed` in writable form, so a failure before it
 * leaves that record as it was.
 */
#include "canvas_state/apply_canvas_proposal.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <variant>

#include "canvas_state/canvas_edit.h"
#include "canvas_state/card_rule.h"
#include "canvas_state/drawing_edits.h"
#include "canvas_state/endpoint_instance.h"
#include "canvas_state/link_views.h"

namespace qw::canvas_state {

namespace {

using Done = std::expected<void, error::ApiError>;

// The action's key is only a name within the proposal; `id_map` gives the real object id. A
// missing object is an internal error, since `changed` and the map are expected to agree.
Done add_created_card(CanvasEdit& edit, const records::Canvas& changed, const records::CanvasProposal& proposal,
                      const records::CreateDocumentAction& action) {
  auto object_id = created_object_id(proposal.id_map, action.key);
  if (!object_id) return std::unexpected(std::move(object_id.error()));
  auto object = std::find_if(changed.objects.begin(), changed.objects.end(),
                             [&](const records::CanvasObject& o) { return o.id == *object_id; });
  if (object == changed.objects.end()) {
    return std::unexpected(error::api_error_internal_with_text("new canvas lacks created object " + *object_id));
  }
  return add_card_block(edit.blocks, edit.surface, *edit.transaction, *object);
}

Done move_object(CanvasEdit& edit, const records::MoveObjectAction& action) {
  const records::Bounds& b = action.bounds;
  std::string position = position_text(b.x, b.y, b.width, b.height);
  // Blocks are looked up first, so an id present in both maps moves the block. The two kinds keep
  // their position under different property names, hence the choice repeated below.
  bool is_block = edit.blocks.contains(action.object_id);
  if (!is_block && !edit.elements.contains(action.object_id)) {
    return std::unexpected(error::api_error_invalid_input(kMissingContent));
  }
  auto target = expect_yjs_map(is_block ? edit.blocks.get(action.object_id) : edit.elements.get(action.object_id));
  if (!target) return std::unexpected(std::move(target.error()));
  target->set(*edit.transaction, is_block ? "prop:xywh" : "xywh", position);
  return {};
}

Done draw_relation(CanvasEdit& edit, EndpointInstances& instances, json::Object& link_views,
                   const records::CanvasProposal& proposal, const records::CreateRelationAction& action) {
  auto source = instances.find(action.source, proposal.id_map);
  if (!source) return std::unexpected(std::move(source.error()));
  auto target = instances.find(action.target, proposal.id_map);
  if (!target) return std::unexpected(std::move(target.error()));
  // A relation with an endpoint that has no instance on the canvas is left undrawn and counts as
  // success. The relation id is looked up only after this, so its absence goes unreported in that
  // case.
  if (!*source || !*target) return {};
  auto relation_id = proposal.id_map.find(action.key);
  if (relation_id == proposal.id_map.end()) {
    return std::unexpected(error::api_error_internal_with_text("canvas proposal id_map lacks relation " + action.key));
  }
  // Derived from the relation id, so relation `r1` gets connector `r1:view`, and an existing link
  // view under that id is replaced.
  std::string connector_id = relation_id->second + ":view";
  add_connector(edit.elements, *edit.transaction, connector_id, **source, **target, kRelationConnector);
  link_views.insert_or_assign(connector_id, new_link_view(connector_id, relation_id->second, **source, **target));
  return {};
}

}  // namespace

std::expected<void, error::ApiError> apply_canvas_proposal_to_state(const records::Canvas& stored,
                                                                    records::Canvas& changed,
                                                                    const records::CanvasProposal& proposal) {
  auto edit = begin_canvas_edit(stored);
  if (!edit) return std::unexpected(std::move(edit.error()));
  for (const records::CanvasAction& action : proposal.actions) {
    // A default-constructed `Done` means success, so relation actions pass through this loop
    // untouched.
    Done done;
    if (const auto* create = std::get_if<records::CreateDocumentAction>(&action)) {
      done = add_created_card(*edit, changed, proposal, *create);
    } else if (const auto* move = std::get_if<records::MoveObjectAction>(&action)) {
      done = move_object(*edit, *move);
    }
    if (!done) return done;
  }
  auto link_views = take_link_views(edit->state, edit->elements);
  if (!link_views) return std::unexpected(std::move(link_views.error()));
  // Connectors are elements: drawing them leaves the blocks' page ids as they are.
  EndpointInstances instances(edit->blocks, edit->elements, edit->state);
  // A separate pass lets a relation refer to a card whose create action comes later in the list.
  for (const records::CanvasAction& action : proposal.actions) {
    const auto* relation = std::get_if<records::CreateRelationAction>(&action);
    if (relation == nullptr) continue;
    if (auto drawn = draw_relation(*edit, instances, *link_views, proposal, *relation); !drawn) return drawn;
  }
  return commit_canvas_edit(changed, *edit, std::move(*link_views));
}

}  // namespace qw::canvas_state
