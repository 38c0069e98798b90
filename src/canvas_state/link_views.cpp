#include "canvas_state/link_views.h"

namespace qw::canvas_state {

json::Value links_from_link_views(const json::Value& link_views) {
  json::Object links;
  if (!link_views.is_object()) return links;
  for (const auto& [key, view] : link_views.as_object()) {
    const json::Value* relation_id = view.find("relation_id");
    if (relation_id != nullptr && relation_id->is_string()) links.emplace(key, *relation_id);
  }
  return links;
}

}  // namespace qw::canvas_state
