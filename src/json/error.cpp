/*
 * Builds the texts of JSON failures: a message with its position, the path to the failing value,
 * and the wording of the messages themselves. The found_ functions phrase what was met in the
 * input, and their result is meant as the first argument of invalid_type or invalid_value, which
 * join it to what was expected. String values pass through debug_quoted, which escapes what would
 * not print plainly.
 */
#include "json/error.h"

#include <unicode/uchar.h>

#include <charconv>

#include "json/utf8.h"
#include "json/writer.h"

namespace qw::json {

std::string JsonError::text() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// One key or index is enough to show the path; an empty path, or one made only of unknown steps,
// is not shown.
bool JsonPath::shown() const {
  for (const PathStep& s : steps) {
    if (s.kind != PathStep::Kind::unknown) return true;
  }
  return false;
}

// The steps content, blocks, 0, text give `content.blocks[0].text`. An index takes no dot before
// it, and an unknown step is written as `?`.
std::string JsonPath::text() const {
  if (steps.empty()) return ".";
  std::string out;
  bool first = true;
  for (const PathStep& s : steps) {
    if (s.kind == PathStep::Kind::index) {
      out += '[';
      out += std::to_string(s.index);
      out += ']';
    } else {
      if (!first) out += '.';
      out += s.kind == PathStep::Kind::unknown ? std::string_view("?") : std::string_view(s.key);
    }
    // Set after an index too, so a path that starts with one continues with a dot: `[0].text`.
    first = false;
  }
  return out;
}

namespace messages {

namespace {

// Characters shown as \u{...}: control, format, surrogate, private-use, unassigned and separator
// characters other than the space, and combining marks (grapheme extenders).
bool needs_unicode_escape(char32_t cp) {
  // Printable ASCII is settled here without a Unicode lookup. It includes the ordinary space,
  // which the space separator case below would otherwise escape.
  if (cp >= 0x20 && cp < 0x7F) return false;
  UChar32 c = static_cast<UChar32>(cp);
  // Asked separately because the switch lists no category for combining marks: U+0301 is caught
  // here.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

std::string with_backquotes(std::string_view kind, std::string_view text) {
  std::string out(kind);
  out += " `";
  out += text;
  out += '`';
  return out;
}

}  // namespace

std::string found_null() { return "null"; }
std::string found_bool(bool b) { return with_backquotes("boolean", b ? "true" : "false"); }
std::string found_unsigned(std::uint64_t u) { return with_backquotes("integer", std::to_string(u)); }
std::string found_signed(std::int64_t i) { return with_backquotes("integer", std::to_string(i)); }
std::string found_float(double d) { return with_backquotes("floating point", format_float(d)); }
std::string found_sequence() { return "sequence"; }
std::string found_map() { return "map"; }

std::string found_string(std::string_view s) { return "string " + debug_quoted(s); }

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    // next_code_point moves `i` past the character, the loop's only advance. Each `continue` below
    // goes on to the next character and skips the general escape.
    char32_t cp = next_code_point(s, i);
    switch (cp) {
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (needs_unicode_escape(cp)) {
      char buf[16];
      auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(cp), 16);
      out += "\\u{";
      out.append(buf, res.ptr);
      out += '}';
    } else {
      append_utf8(out, cp);
    }
  }
  out += '"';
  return out;
}

// No names give an empty text, one gives just the name in backquotes, two are joined by "or", and
// three or more read "one of `a`, `b`, `c`".
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 2) {
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  }
  if (names.size() > 2) out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string out = "unknown field `" + std::string(key) + "`, ";
  // name_list returns nothing for an empty list, which would leave "expected" with no words after
  // it.
  if (keys.empty()) return out + "there are no fields";
  return out + "expected " + name_list(keys);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(name) + "`, ";
  if (names.empty()) return out + "there are no variants";
  return out + "expected " + name_list(names);
}

std::string untagged_no_match(std::string_view record_name) {
  return "data did not match any variant of untagged enum " + std::string(record_name);
}

// Bounds with 4 members gives "struct Bounds with 4 elements"; only a count of 1 takes the
// singular.
std::string array_form_text(std::string_view record_name, std::size_t members) {
  return "struct " + std::string(record_name) + " with " + std::to_string(members) +
         (members == 1 ? " element" : " elements");
}

}  // namespace messages

}  // namespace qw::json
