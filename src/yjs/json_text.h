#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "yjs/any.h"

namespace qw::yjs {

// The JSON text of a plain value as JavaScript's JSON.stringify writes it: numbers in JavaScript's
// shortest form (an integral float has no fraction, non-finite floats are null), undefined entries
// of an object left out and undefined array slots written as null, bytes as an object of indices.
// An undefined value itself gives "null". Nesting is bounded by the value's own construction.
std::string to_json(const Any& value);

namespace detail {

// Reads the JSON text that a JSON content or an embed holds. Integral numbers without fraction or
// exponent that a JavaScript number holds exactly become integers; all others floats.
std::expected<Any, std::string> parse_json(std::string_view text);

void append_json(std::string& out, const Any& value, int depth);
void append_json_string(std::string& out, std::string_view s);
void append_js_number(std::string& out, double d);

}  // namespace detail
}  // namespace qw::yjs
