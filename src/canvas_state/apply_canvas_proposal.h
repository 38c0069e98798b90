#pragma once

#include <expected>

#include "error/api_error.h"
#include "records/run_canvas_proposal.h"
#include "records/scene_canvas.h"

namespace qw::canvas_state {

// Draws an applied canvas proposal into the editor state: a document card for each create_document
// action, the bounds of each move_object action as the position of its block or element, and a
// dashed connector with its link view (under the relation id followed by ":view") for each
// create_relation action whose two ends are on the canvas.
//
// `stored` is the canvas before the apply: its editor state is opened, or, when it has none, a new
// drawing is built from its name and objects. `changed` is the canvas after the apply; on entry its
// objects hold, for each create_document action, the object whose id is the proposal's id_map
// entry under the action's key followed by ":object". On success the changed canvas's `objects`
// become the cards of the new state, sorted by id, and its `editor_state` that state; nothing else
// of it changes, and on failure nothing at all. The caller stores it in its own transaction.
//
// Fails with the failures of opening and editing the state (422 "invalid_input"), 422
// "invalid_input" "画布操作引用的内容缺失" for a move of an id that is neither a block nor an
// element, and an internal failure for a missing id_map entry or created object.
std::expected<void, error::ApiError> apply_canvas_proposal_to_state(const records::Canvas& stored,
                                                                    records::Canvas& changed,
                                                                    const records::CanvasProposal& proposal);

}  // namespace qw::canvas_state
