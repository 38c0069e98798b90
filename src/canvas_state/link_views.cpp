/*
 * Turns an editor state into a table of link views and turns such a table back into a flat links
 * map. A stored table is used as it stands; when the state lacks the key, views are made from the
 * connector elements, each read as JSON by way of text. Both ways of loading end in an object
 * keyed by view id, to which a caller can add the results of new_link_view before the links are
 * derived again.
 */
#include "canvas_state/link_views.h"

#include <string>
#include <utility>

#include "json/convert.h"
#include "util/time.h"
#include "yjs/convert.h"

namespace qw::canvas_state {

namespace {

// The element as a JSON value, through the JSON text a Yjs peer's toJSON() would give.
std::expected<json::Value, error::ApiError> element_json(const yjs::Value& element) {
  auto text = yjs::to_json(element);
  if (!text) return std::unexpected(error::internal_error_from_json(text.error().message));
  auto value = json::value_from_json_text(*text);
  if (!value) return std::unexpected(error::internal_error_from_json("canvas element does not read back as JSON"));
  return std::move(*value);
}

// Lets lookups be chained over parts that may be absent: a null `object` and a missing key both
// give a default value, so a connector without a "source" still gets a view.
json::Value member_or_null(const json::Value* object, std::string_view key) {
  const json::Value* found = object == nullptr ? nullptr : object->find(key);
  return found == nullptr ? json::Value() : *found;
}

}  // namespace

json::Value links_from_link_views(const json::Value& link_views) {
  json::Object links;
  if (!link_views.is_object()) return links;
  for (const auto& [key, view] : link_views.as_object()) {
    const json::Value* relation_id = view.find("relation_id");
    // The views come in key order: each link goes at the end.
    if (relation_id != nullptr && relation_id->is_string()) links.emplace_hint(links.end(), key, *relation_id);
  }
  return links;
}

json::Value new_link_view(std::string_view view_id, json::Value relation_id, json::Value source_instance,
                          json::Value target_instance) {
  return json::Object{
      {"connector_id", view_id},
      {"created_at", util::now_rfc3339()},
      {"relation_id", std::move(relation_id)},
      {"source_instance", std::move(source_instance)},
      {"target_instance", std::move(target_instance)},
      {"view_id", view_id},
  };
}

std::expected<json::Object, error::ApiError> load_link_views(const json::Object& state, const yjs::Map& elements) {
  if (auto stored = state.find("link_views"); stored != state.end()) {
    return stored->second.is_object() ? stored->second.as_object() : json::Object{};
  }
  auto links = state.find("links");
  // Stays null when the state has no "links"; member_or_null accepts that, so such views name no
  // relation.
  const json::Value* relation_ids = links == state.end() ? nullptr : &links->second;
  // The elements come in the document's order; the views are sorted once all are made.
  json::Object::Members views;
  for (const auto& [key, value] : elements.entries()) {
    auto element = element_json(value);
    // The type is known only after conversion, so one element that fails ends the load even if it
    // is no connector.
    if (!element) return std::unexpected(std::move(element.error()));
    const json::Value* type = element->find("type");
    if (type == nullptr || !type->is_string() || type->as_string() != "connector") continue;
    // The element's key is at once view id, connector id and key into "links": element "c1" with
    // links {"c1": "r1"} gets relation_id "r1".
    views.emplace_back(key, new_link_view(key, member_or_null(relation_ids, key),
                                          member_or_null(element->find("source"), "id"),
                                          member_or_null(element->find("target"), "id")));
  }
  return json::Object::from_members(std::move(views));
}

std::expected<json::Object, error::ApiError> take_link_views(json::Object& state, const yjs::Map& elements) {
  // A stored value that is not an object falls through to load_link_views, which finds the same
  // key and returns an empty object without looking at the elements.
  if (auto stored = state.find("link_views"); stored != state.end() && stored->second.is_object()) {
    return std::move(stored->second.as_object());
  }
  return load_link_views(state, elements);
}

}  // namespace qw::canvas_state
