#include "canvas_state/card_rule.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "canvas_state/canvas_document.h"
#include "json/convert.h"
#include "json/writer.h"
#include "yjs/convert.h"

namespace qw::canvas_state {

namespace {

constexpr std::string_view kMissingPrefix = "画布内容缺少 ";
constexpr std::string_view kBadPosition = "画布位置格式错误";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One number of JSON text at the start of `text`, read as the JSON reader reads it: an integer
// that fits 64 bits as that integer ("-0" is no integer there), anything else with correct
// rounding. Nothing when the text holds no plain number there or one this short path leaves to
// the reader (many digits, out of range).
std::optional<double> read_plain_number(std::string_view& text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t digits_from = i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else {
    while (i < text.size() && is_digit(text[i])) ++i;
  }
  const std::size_t integer_digits = i - digits_from;
  if (integer_digits == 0 || (i < text.size() && is_digit(text[i]))) return std::nullopt;
  bool integral = true;
  if (i < text.size() && text[i] == '.') {
    integral = false;
    const std::size_t fraction_from = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == fraction_from) return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) return std::nullopt;
  double out = 0;
  if (integral && integer_digits <= 18 && !(negative && integer_digits == 1 && text[digits_from] == '0')) {
    std::int64_t magnitude = 0;
    for (std::size_t k = digits_from; k < i; ++k) magnitude = magnitude * 10 + (text[k] - '0');
    out = static_cast<double>(negative ? -magnitude : magnitude);
  } else if (integer_digits > 18) {
    return std::nullopt;
  } else {
    auto read = std::from_chars(text.data(), text.data() + i, out);
    if (read.ec != std::errc() || read.ptr != text.data() + i) return std::nullopt;
  }
  text.remove_prefix(i);
  return out;
}

// The common form of a position as the editor and the back-end write it: "[x,y,w,h]" with plain
// numbers and no white space; nothing for any other text.
std::optional<std::array<double, 4>> parse_plain_position(std::string_view text) {
  if (text.size() < 9 || text.front() != '[' || text.back() != ']') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::array<double, 4> out{};
  for (std::size_t index = 0; index < out.size(); ++index) {
    if (index > 0) {
      if (text.empty() || text.front() != ',') return std::nullopt;
      text.remove_prefix(1);
    }
    auto number = read_plain_number(text);
    if (!number) return std::nullopt;
    out[index] = *number;
  }
  if (!text.empty()) return std::nullopt;
  return out;
}

std::optional<std::array<double, 4>> parse_position(std::string_view text) {
  // Every card's position is read on each commit; the JSON reader takes the rest.
  if (auto plain = parse_plain_position(text)) return plain;
  auto value = json::value_from_json_text(text);
  if (!value || !value->is_array() || value->as_array().size() != 4) return std::nullopt;
  std::array<double, 4> out{};
  for (std::size_t index = 0; index < out.size(); ++index) {
    const json::Value& number = value->as_array()[index];
    switch (number.kind()) {
      case json::ValueKind::unsigned_integer: out[index] = static_cast<double>(number.as_unsigned()); break;
      case json::ValueKind::signed_integer: out[index] = static_cast<double>(number.as_signed()); break;
      case json::ValueKind::floating: out[index] = number.as_double(); break;
      default: return std::nullopt;
    }
  }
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
    EntryText xywh = entry_text(card, "prop:xywh");
    if (!xywh.present) return std::unexpected(missing("prop:xywh"));
    if (xywh.text) position = parse_position(*xywh.text);
  }
  if (!position) return std::unexpected(error::api_error_invalid_input(kBadPosition));
  EntryText page_id = entry_text(card, "prop:pageId");
  if (!page_id.present) return std::unexpected(missing("prop:pageId"));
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
  auto text = entry_text(*block, "sys:flavour").text;
  return text && *text == flavour;
}

std::string position_text(double x, double y, double width, double height) {
  return json::to_json_text(json::Value(json::Array{x, y, width, height}));
}

std::expected<std::vector<records::CanvasObject>, error::ApiError> canvas_objects_from_blocks(const yjs::Map& blocks) {
  std::vector<records::CanvasObject> objects;
  std::optional<error::ApiError> failure;
  blocks.for_each_entry([&](const std::string& key, const yjs::Value& value) {
    if (!block_has_flavour(value, kCardFlavour)) return true;
    auto object = card_object(key, *value.as_map());
    if (!object) {
      failure = std::move(object.error());
      return false;
    }
    objects.push_back(std::move(*object));
    return true;
  });
  if (failure) return std::unexpected(std::move(*failure));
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
