#include "canvas_state/canvas_edit.h"

#include <utility>

#include "canvas_state/card_rule.h"
#include "canvas_state/drawing_edits.h"
#include "canvas_state/link_views.h"
#include "util/base64.h"

namespace qw::canvas_state {

std::expected<CanvasEdit, error::ApiError> begin_canvas_edit(const records::Canvas& canvas) {
  CanvasDocument document;
  json::Object state;
  if (canvas.editor_state) {
    auto opened = open_canvas_document(*canvas.editor_state);
    if (!opened) return std::unexpected(std::move(opened.error()));
    document = std::move(*opened);
    // An opened state is an object. Its "update", megabytes on a large canvas, is rewritten by the
    // commit, so it is not copied; nor are its "links", rewritten too and read only to make link
    // views for a state that has none.
    const json::Object& stored = canvas.editor_state->as_object();
    const bool has_link_views = stored.contains("link_views");
    for (const auto& [key, value] : stored) {
      if (key == "update" || (key == "links" && has_link_views)) continue;
      state.emplace_hint(state.end(), key, value);
    }
  } else {
    state.emplace("format", kStateFormat);
  }
  yjs::Map blocks = document.blocks();
  auto transaction = std::make_unique<yjs::Transaction>(document.doc);
  auto surface = ensure_canvas_surface(canvas, blocks, *transaction);
  if (!surface) return std::unexpected(std::move(surface.error()));
  auto elements = surface_element_map(*surface);
  if (!elements) return std::unexpected(std::move(elements.error()));
  return CanvasEdit{std::move(document), std::move(transaction), std::move(state), blocks, *surface, *elements};
}

std::expected<void, error::ApiError> commit_canvas_state(records::Canvas& canvas, json::Object state,
                                                         json::Object link_views, CanvasDocument& document,
                                                         yjs::Transaction& transaction) {
  json::Value views(std::move(link_views));
  state.insert_or_assign("links", links_from_link_views(views));
  state.insert_or_assign("link_views", std::move(views));
  state.insert_or_assign("view_version", 2);
  // Ending the transaction first merges its structs, so the update is what a peer would encode.
  transaction.commit();
  state.insert_or_assign("update", util::encode_base64(document.doc.encode_state_as_update()));
  auto objects = canvas_objects_from_blocks(document.blocks());
  if (!objects) return std::unexpected(std::move(objects.error()));
  canvas.objects = std::move(*objects);
  canvas.editor_state = json::Value(std::move(state));
  return {};
}

std::expected<void, error::ApiError> commit_canvas_edit(records::Canvas& canvas, CanvasEdit& edit,
                                                        json::Object link_views) {
  return commit_canvas_state(canvas, std::move(edit.state), std::move(link_views), edit.document, *edit.transaction);
}

}  // namespace qw::canvas_state
