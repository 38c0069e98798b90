#pragma once

#include "json/value.h"

namespace qw::canvas_state {

// The "links" member of a canvas editor state, derived from its "link_views": every member whose
// value is an object with a string "relation_id" maps its key to that string; the rest are left
// out. Keys keep their ascending order.
json::Value links_from_link_views(const json::Value& link_views);

}  // namespace qw::canvas_state
