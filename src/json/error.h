#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qw::json {

// Syntax: text that is not JSON, ends too early or nests too deep. Data: well-formed JSON that a
// record's rules refuse. A request body answers the first with 400 and the second with 422.
enum class ErrorClass { syntax, data };

// A failed reading. The position (1-based line, byte column) is absent for readings of a JSON
// value or of buffered content that no text reader positioned.
struct JsonError {
  std::string message;
  ErrorClass error_class = ErrorClass::data;
  std::size_t line = 0;  // 0: no position
  std::size_t column = 0;

  bool has_position() const { return line != 0; }
  // The message, then " at line {} column {}" when positioned.
  std::string text() const;
};

// One step of the way from the root of a request body or query string to a failure.
struct PathStep {
  enum class Kind { key, index, variant, unknown };
  Kind kind;
  std::string key;  // key and variant steps
  std::size_t index = 0;
};

struct JsonPath {
  std::vector<PathStep> steps;

  // Shown only when at least one step is not an unknown step.
  bool shown() const;
  // content.blocks[0].text; "?" for an unknown step; "." for the empty path.
  std::string text() const;
};

// Texts of data failures, as the readers word them.
namespace messages {

inline constexpr std::string_view kEofList = "EOF while parsing a list";
inline constexpr std::string_view kEofObject = "EOF while parsing an object";
inline constexpr std::string_view kEofString = "EOF while parsing a string";
inline constexpr std::string_view kEofValue = "EOF while parsing a value";
inline constexpr std::string_view kExpectedColon = "expected `:`";
inline constexpr std::string_view kExpectedListCommaOrEnd = "expected `,` or `]`";
inline constexpr std::string_view kExpectedObjectCommaOrEnd = "expected `,` or `}`";
inline constexpr std::string_view kExpectedIdent = "expected ident";
inline constexpr std::string_view kExpectedValue = "expected value";
inline constexpr std::string_view kInvalidEscape = "invalid escape";
inline constexpr std::string_view kInvalidNumber = "invalid number";
inline constexpr std::string_view kNumberOutOfRange = "number out of range";
inline constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
inline constexpr std::string_view kControlCharacter =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view kKeyMustBeString = "key must be a string";
inline constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view kUnexpectedEndOfHex = "unexpected end of hex escape";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

// The value found, as "invalid type" and "invalid value" describe it.
std::string found_null();
std::string found_bool(bool b);
std::string found_unsigned(std::uint64_t u);
std::string found_signed(std::int64_t i);
std::string found_float(double d);
std::string found_string(std::string_view s);
// A text in double quotes with quotes, backslashes, control and invisible characters escaped
// (\n, \", \u{200b}), the form every quoted value of a failure message takes.
std::string debug_quoted(std::string_view s);
std::string found_sequence();
std::string found_map();

// `a`; `a` or `b`; one of `a`, `b`, `c`.
std::string name_list(std::span<const std::string_view> names);

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> keys);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string untagged_no_match(std::string_view record_name);

// "struct Anchor with 11 elements", "struct NameInput with 1 element".
std::string array_form_text(std::string_view record_name, std::size_t members);

}  // namespace messages

}  // namespace qw::json
