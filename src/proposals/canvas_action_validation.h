#pragma once

#include <expected>
#include <vector>

#include "error/api_error.h"
#include "records/context.h"
#include "records/run_canvas_action.h"
#include "records/scene.h"

// The rules that keep a canvas proposal inside what the user let the model read and write,
// checked before a proposal is stored, after each edit and on archive restore.
namespace qw::proposals {

// Checks `actions` against the context's last scene (its write scope) and numbered sources.
// The first failing check decides: 422 "invalid_input" with its fixed message, or the failure of
// resolving a scene end of a relation. Relation ends are checked after every action, so an end
// may name a document created later in the list. Reads nothing but its arguments.
std::expected<void, error::ApiError> validate_canvas_actions(const records::Context& context,
                                                             const std::vector<records::CanvasAction>& actions);

// Finite values, sizes not below zero, and inside the scope's region when it has one (touching
// edges are inside); else 422 "invalid_input".
std::expected<void, error::ApiError> check_bounds_in_write_scope(const records::WriteScope& scope,
                                                                 const records::Bounds& bounds);

}  // namespace qw::proposals
