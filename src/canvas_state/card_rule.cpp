/*
 * Reads document cards out of the block map as canvas objects, and writes the position text that
 * cards carry. canvas_objects_from_blocks walks the blocks, keeps those of the card flavour and
 * has card_object read each one; the first failure stops the walk. Flavours and positions stored
 * as plain strings are read in place, while other kinds go through entry_text and value_text, so a
 * Y.Text reads the same as a plain string.
 */
#include "canvas_state/card_rule.h"

#include <algorithm>
#include <array>
#include <utility>

#include "canvas_state/canvas_document.h"
#include "json/reader.h"
#include "json/convert.h"
#include "json/writer.h"
#include "yjs/convert.h"

namespace qw::canvas_state {

namespace {

constexpr std::string_view kMissingPrefix = "画布内容缺少 ";
constexpr std::string_view kBadPosition = "画布位置格式错误";

// A card's position: an array of four JSON numbers. Read with the JSON reader's own rules but
// pulled straight into numbers, without a value tree: every card's position is read on each commit.
std::optional<std::array<double, 4>> parse_position(std::string_view text) {
  json::Reader reader(text);
  if (reader.peek_ws() != '[' || !reader.enter()) return std::nullopt;
  reader.eat();
  std::array<double, 4> out{};
  std::size_t count = 0;
  bool first = true;
  for (;;) {
    const json::Reader::Next next = reader.next_element(first);
    if (next == json::Reader::Next::fail) return std::nullopt;
    if (next == json::Reader::Next::end) break;
    const int c = reader.peek();
    json::Number number;
    // The count is tested before anything is stored, so a fifth element is refused instead of
    // being written past the array. The first-character test keeps strings, null and nested values
    // away from parse_number: "[0,10.5,300,null]" fails at its last element.
    if (count == out.size() || (c != '-' && (c < '0' || c > '9')) || !reader.parse_number(number)) {
      return std::nullopt;
    }
    // Integers beyond 2^53 can lose their last digits in the conversion to double.
    switch (number.kind) {
      case json::Number::Kind::unsigned_integer: out[count] = static_cast<double>(number.u); break;
      case json::Number::Kind::signed_integer: out[count] = static_cast<double>(number.i); break;
      case json::Number::Kind::floating: out[count] = number.f; break;
    }
    ++count;
  }
  if (!reader.end_array(true)) return std::nullopt;
  reader.leave();
  // Too few numbers are caught here, too many already in the loop: "[0,0,300]" leaves the count at
  // 3 and gives no position.
  if (count != out.size() || !reader.finish()) return std::nullopt;
  return out;
}

error::ApiError missing(std::string_view key) {
  return error::api_error_invalid_input(std::string(kMissingPrefix) + std::string(key));
}

// The card's object, or its failure. A property whose text cannot be made is read as no text.
std::expected<records::CanvasObject, error::ApiError> card_object(std::string id, const yjs::Map& card) {
  std::optional<std::array<double, 4>> position;
  if (const std::string* plain = card.get_string("prop:xywh")) {
    position = parse_position(*plain);
  } else {
    // Reached for an absent entry as well as for one of another kind, so presence is tested first:
    // absence has its own message, while a value without a text form leaves `position` empty and
    // fails below as a bad position.
    EntryText xywh = entry_text(card, "prop:xywh");
    if (!xywh.present) return std::unexpected(missing("prop:xywh"));
    if (xywh.text) position = parse_position(*xywh.text);
  }
  if (!position) return std::unexpected(error::api_error_invalid_input(kBadPosition));
  EntryText page_id = entry_text(card, "prop:pageId");
  if (!page_id.present) return std::unexpected(missing("prop:pageId"));
  // A page id that is there but cannot be made into text counts as an internal failure, whereas
  // the same case for the position counts as invalid input.
  if (!page_id.text) return std::unexpected(error::internal_error_from_json("card prop:pageId has no text form"));
  auto [x, y, width, height] = *position;
  return records::CanvasObject{std::move(id), std::move(*page_id.text), x, y, width, height};
}

}  // namespace

std::optional<std::string> value_text(const yjs::Value& value) {
  auto text = yjs::to_text(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

EntryText entry_text(const yjs::Map& map, std::string_view key) {
  if (const std::string* plain = map.get_string(key)) return {true, *plain};
  auto value = map.get(key);
  if (!value) return {};
  return {true, value_text(*value)};
}

bool block_has_flavour(const yjs::Value& value, std::string_view flavour) {
  auto block = value.as_map();
  if (!block) return false;
  // Every block is asked this: its flavour is compared where it lies.
  if (const std::string* plain = block->get_string("sys:flavour")) return *plain == flavour;
  // An absent flavour has no text and so matches nothing, not even an empty `flavour`.
  auto text = entry_text(*block, "sys:flavour").text;
  return text && *text == flavour;
}

std::string position_text(double x, double y, double width, double height) {
  // Callers should pass finite numbers: any other is written as null, which parse_position refuses
  // when the card is read back.
  return json::to_json_text(json::Value(json::Array{x, y, width, height}));
}

std::expected<std::vector<records::CanvasObject>, error::ApiError> canvas_objects_from_blocks(const yjs::Map& blocks) {
  std::vector<records::CanvasObject> objects;
  // The callback can only answer whether the walk goes on, so a failure is carried out through
  // this variable and looked at afterwards.
  std::optional<error::ApiError> failure;
  blocks.for_each_entry([&](std::string_view key, const yjs::Value& value) {
    if (!block_has_flavour(value, kCardFlavour)) return true;
    // block_has_flavour is true only for a Y.Map, so the result of as_map can be dereferenced
    // without a check.
    auto object = card_object(std::string(key), *value.as_map());
    if (!object) {
      failure = std::move(object.error());
      return false;
    }
    objects.push_back(std::move(*object));
    return true;
  });
  if (failure) return std::unexpected(std::move(*failure));
  // The walk follows the map's own order; sorting makes the list independent of it. The ids are
  // map keys, so no two are equal and the order is fully determined.
  std::sort(objects.begin(), objects.end(),
            [](const records::CanvasObject& a, const records::CanvasObject& b) { return a.id < b.id; });
  return objects;
}

std::expected<std::vector<records::CanvasObject>, error::ApiError> canvas_objects_from_state(const json::Value& state) {
  auto document = open_canvas_document(state);
  if (!document) return std::unexpected(std::move(document.error()));
  return canvas_objects_from_blocks(document->blocks());
}

}  // namespace qw::canvas_state
