#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/api_error.h"
#include "json/value.h"
#include "records/scene_canvas.h"
#include "yjs/types.h"

// Document cards ("affine:embed-synced-doc" blocks) and the canvas objects they stand for.
namespace qw::canvas_state {

inline constexpr std::string_view kCardFlavour = "affine:embed-synced-doc";

// The text form the card rule compares and reads: a string as it is, a Y.Text its content, any
// other value its JSON text. None when the value cannot be converted.
std::optional<std::string> value_text(const yjs::Value& value);

// The text form (value_text) of the map's entry under `key`; `present` is false when the entry is
// absent. A plain string is read without a detour through a yjs::Value.
struct EntryText {
  bool present = false;
  std::optional<std::string> text;
};
EntryText entry_text(const yjs::Map& map, std::string_view key);

// Whether the value is a Y.Map whose "sys:flavour", read as text, is exactly `flavour`.
bool block_has_flavour(const yjs::Value& value, std::string_view flavour);

// The position text of a card or element: the JSON array [x,y,width,height] as the JSON writer
// writes it (10.0 for ten, null for a value that is not finite).
std::string position_text(double x, double y, double width, double height);

// The canvas objects of every document card in "blocks", sorted by id in byte order. The first
// failing card ends the reading with 422 "invalid_input": "画布内容缺少 prop:xywh", "画布位置格式错误"
// (not a JSON array of exactly four numbers) or "画布内容缺少 prop:pageId", checked in that order.
// Entries that are no Y.Map and maps of other flavours are skipped.
std::expected<std::vector<records::CanvasObject>, error::ApiError> canvas_objects_from_blocks(const yjs::Map& blocks);

// Opens the state (open_canvas_document, with its failures) and reads its cards as above.
std::expected<std::vector<records::CanvasObject>, error::ApiError> canvas_objects_from_state(const json::Value& state);

}  // namespace qw::canvas_state
