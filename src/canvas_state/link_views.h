#pragma once

#include <expected>
#include <string_view>

#include "error/api_error.h"
#include "json/value.h"
#include "yjs/types.h"

// Link views: the editor state's bookkeeping of which connector shows which relation, under
// "link_views" (view id to view) with "links" (view id to relation id) derived from them.
namespace qw::canvas_state {

// The "links" member of a canvas editor state, derived from its "link_views": every member whose
// value is an object with a string "relation_id" maps its key to that string; the rest are left
// out. Keys keep their ascending order.
json::Value links_from_link_views(const json::Value& link_views);

// A link view of the connector `view_id` (its own connector), created now.
json::Value new_link_view(std::string_view view_id, json::Value relation_id, json::Value source_instance,
                          json::Value target_instance);

// The link views of a state: a copy of "link_views" when it is an object, {} when the key holds
// anything else (null included). A state without the key gets views made from the connectors of
// the element map, each naming the relation that "links" gives under its key (null when none);
// other elements are skipped. An element that cannot be converted to JSON is an internal failure.
std::expected<json::Object, error::ApiError> load_link_views(const json::Object& state, const yjs::Map& elements);

// load_link_views for a state that the caller rewrites: a stored "link_views" object is moved out
// of the state rather than copied, leaving an empty object under the key.
std::expected<json::Object, error::ApiError> take_link_views(json::Object& state, const yjs::Map& elements);

}  // namespace qw::canvas_state
