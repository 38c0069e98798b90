/*
 * Converts canvas actions and endpoints between JSON and their variant types; the descriptions in
 * the header do the choosing by tag, and the list reader goes through the single-action reader for
 * every element.
 */
#include "records/run_canvas_action.h"

#include "json/convert.h"

namespace qw::records {

std::expected<CanvasAction, json::JsonError> read_canvas_action(std::string_view text) {
  return json::from_json_text<CanvasAction>(text);
}

std::expected<CanvasAction, json::JsonError> canvas_action_from_value(const json::Value& value) {
  return json::from_json_value<CanvasAction>(value);
}

std::expected<std::vector<CanvasAction>, json::JsonError> canvas_action_list_from_json_array(
    const json::Array& elements) {
  std::vector<CanvasAction> actions;
  for (const json::Value& element : elements) {
    auto action = canvas_action_from_value(element);
    // All or nothing: if the second of three elements fails, the first action is dropped and the
    // third is not read.
    if (!action) return std::unexpected(std::move(action.error()));
    actions.push_back(std::move(*action));
  }
  // An empty array gives an empty list, not an error.
  return actions;
}

std::expected<EndpointKind, json::JsonError> endpoint_kind_from_value(const json::Value& value) {
  return json::from_json_value<EndpointKind>(value);
}

json::Value endpoint_to_value(const Endpoint& endpoint) { return json::to_json_value(endpoint); }
json::Value canvas_action_to_value(const CanvasAction& action) { return json::to_json_value(action); }

}  // namespace qw::records
