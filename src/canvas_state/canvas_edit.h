#pragma once

#include <expected>
#include <memory>

#include "canvas_state/canvas_document.h"
#include "error/api_error.h"
#include "json/value.h"
#include "records/scene_canvas.h"
#include "yjs/doc.h"
#include "yjs/types.h"

// One edit of a canvas's editor state by the back-end, from opening to the commit that writes the
// state and the canvas's objects back.
namespace qw::canvas_state {

inline constexpr std::string_view kStateFormat = "blocksuite-yjs-v1";

// An open document with its one write transaction, the state being edited, and the maps every edit
// works on.
struct CanvasEdit {
  CanvasDocument document;
  std::unique_ptr<yjs::Transaction> transaction;  // after the document: destroyed first
  json::Object state;
  yjs::Map blocks;
  yjs::Map surface;
  yjs::Map elements;
};

// Opens the canvas's state (open_canvas_document) or, for a canvas without one, a new empty
// document and a state holding only "format"; opens the write transaction; finds or builds the
// surface (ensure_canvas_surface) and reaches its element map. The edit's state is the stored one
// without what the commit rewrites: "update", and "links" when there are "link_views" to make them
// from. Failures come as those steps give them; the canvas is only read.
std::expected<CanvasEdit, error::ApiError> begin_canvas_edit(const records::Canvas& canvas);

// Writes the state back and rebuilds the canvas's objects: "links" from the link views,
// "link_views", "view_version" 2 and "update" (the whole document, this transaction's changes
// included, as padded standard Base64 of a v1 update), then the objects from the document's cards
// (card rule, sorted by id). Ends the transaction. On success the canvas's `objects` and
// `editor_state` are replaced; a failure of the card rule leaves the canvas unchanged.
std::expected<void, error::ApiError> commit_canvas_state(records::Canvas& canvas, json::Object state,
                                                         json::Object link_views, CanvasDocument& document,
                                                         yjs::Transaction& transaction);

// commit_canvas_state with the edit's own state, document and transaction.
std::expected<void, error::ApiError> commit_canvas_edit(records::Canvas& canvas, CanvasEdit& edit,
                                                        json::Object link_views);

}  // namespace qw::canvas_state
