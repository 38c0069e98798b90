#pragma once

#include <expected>
#include <string>
#include <vector>

#include "error/api_error.h"
#include "records/scene_canvas.h"

namespace qw::canvas_state {

// Draws a placed run's discussion card into the canvas's editor state: the card's document card
// under the surface, and a solid connector (id: the card's id, ":source:", the source id) with a
// link view naming no relation from each source id that is still a block or an element of the
// canvas, in list order; sources no longer on the canvas are skipped. A canvas without an editor
// state gets a new drawing with a card for each of its objects first.
//
// On success the canvas's `objects` become the cards of the new state, sorted by id, and its
// `editor_state` that state; nothing else changes, and on failure nothing at all. Fails with the
// failures of opening and editing the state (422 "invalid_input"). The caller stores the canvas in
// its own transaction.
std::expected<void, error::ApiError> place_run_card_in_state(records::Canvas& canvas, const records::CanvasObject& card,
                                                             const std::vector<std::string>& source_ids);

}  // namespace qw::canvas_state
