/*
 * Performs one canvas edit from opening to commit: the link views are taken out of the edit's
 * state, the card block is added, then the connectors with their views, and the finished views go
 * to the commit. Each failure before that returns early, so commit_canvas_edit is not reached.
 */
#include "canvas_state/place_run_card.h"

#include <utility>

#include "canvas_state/canvas_edit.h"
#include "canvas_state/drawing_edits.h"
#include "canvas_state/link_views.h"

namespace qw::canvas_state {

std::expected<void, error::ApiError> place_run_card_in_state(records::Canvas& canvas, const records::CanvasObject& card,
                                                             const std::vector<std::string>& source_ids) {
  auto edit = begin_canvas_edit(canvas);
  if (!edit) return std::unexpected(std::move(edit.error()));
  auto link_views = take_link_views(edit->state, edit->elements);
  if (!link_views) return std::unexpected(std::move(link_views.error()));
  if (auto added = add_card_block(edit->blocks, edit->surface, *edit->transaction, card); !added) return added;
  for (const std::string& source : source_ids) {
    if (!edit->blocks.contains(source) && !edit->elements.contains(source)) continue;
    // The id depends only on card and source: card "r" and source "d1" give "r:source:d1". A
    // source listed twice therefore replaces its own view instead of gaining a second one.
    std::string connector_id = card.id + ":source:" + source;
    add_connector(edit->elements, *edit->transaction, connector_id, source, card.id, kRunSourceConnector);
    link_views->insert_or_assign(connector_id, new_link_view(connector_id, nullptr, source, card.id));
  }
  return commit_canvas_edit(canvas, *edit, std::move(*link_views));
}

}  // namespace qw::canvas_state
