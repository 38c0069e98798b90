/*
 * Reads toml++ nodes into plain C++ values and renders the failures. The scalar, list and map
 * readers check the node's type and write `out` only on success; the record readers hand each
 * value to the matching `TomlField`, whose callback usually leads back to one of those readers.
 * The first failure travels up unchanged as a `TomlFailure` holding message, source region and key
 * path, and `format_toml_failure` turns it into text at the end, given the same source that was
 * parsed.
 */
#include "app/toml_reader.h"

#include "json/error.h"
#include "util/unicode_text.h"

namespace qw::app {
namespace {

TomlFailure failure_at(std::string message, const toml::node& node, const TomlPath& path) {
  return {std::move(message), node.source(), path};
}

// Works on a copy, so sibling keys each extend the same parent path.
TomlPath child_path(const TomlPath& path, std::string_view key) {
  TomlPath child = path;
  child.emplace_back(key);
  return child;
}

}  // namespace

std::string describe_toml_value(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string: return json::messages::found_string(node.as_string()->get());
    case toml::node_type::integer: return json::messages::found_signed(node.as_integer()->get());
    case toml::node_type::floating_point: return json::messages::found_float(node.as_floating_point()->get());
    case toml::node_type::boolean: return json::messages::found_bool(node.as_boolean()->get());
    case toml::node_type::array: return "sequence";
    default: return "map";  // tables, and date-times, which are read as maps
  }
}

TomlFailure toml_type_failure(const toml::node& node, std::string_view expected, const TomlPath& path) {
  return failure_at("invalid type: " + describe_toml_value(node) + ", expected " + std::string(expected), node, path);
}

// With a position, `port = 70000` whose region runs from column 8 to 13 gets five carets under the
// number. The key path is printed only when there is no position.
std::string format_toml_failure(const TomlFailure& failure, std::string_view source) {
  std::string out;
  const auto& begin = failure.where.begin;
  if (begin) {
    std::string_view rest = source;
    // Skips `begin.line - 1` line ends; if the source has fewer lines, the frame shows an empty
    // line.
    for (toml::source_index line = 1; line < begin.line && !rest.empty(); ++line) {
      std::size_t newline = rest.find('\n');
      rest = newline == std::string_view::npos ? std::string_view{} : rest.substr(newline + 1);
    }
    std::string_view content = rest.substr(0, rest.find('\n'));
    std::string line_number = std::to_string(begin.line);
    std::string gutter(line_number.size() + 1, ' ');

    // Counted in characters, not bytes, to match the columns toml++ reports; otherwise non-ASCII
    // lines would get too many carets.
    std::size_t line_chars = util::count_scalar_values(content);
    std::size_t start_column = begin.column;  // 1-based
    std::size_t carets = 1;
    const auto& end = failure.where.end;
    if (end && end.line == begin.line && end.column > begin.column) {
      carets = end.column - begin.column;
    } else if (end && end.line > begin.line) {
      // A region that continues on later lines is underlined to the end of its first line: 10
      // characters starting at column 4 give 11 - 4 = 7 carets.
      carets = line_chars + 1 > start_column ? line_chars + 1 - start_column : 1;
    }
    // Keeps the carets within the line shown. A start beyond its last character skips this limit.
    if (line_chars + 1 > start_column && carets > line_chars + 1 - start_column) carets = line_chars + 1 - start_column;
    if (carets == 0) carets = 1;

    out += "TOML parse error at line " + line_number + ", column " + std::to_string(begin.column) + "\n";
    out += gutter + "|\n";
    out += line_number + " | " + std::string(content) + "\n";
    // The source text starts one space after the bar, so `start_column` spaces put the first caret
    // under its character.
    out += gutter + "|" + std::string(start_column, ' ') + std::string(carets, '^') + "\n";
    out += failure.message + "\n";
    return out;
  }
  out += failure.message + "\n";
  if (!failure.keys.empty()) {
    std::string joined;
    for (const std::string& key : failure.keys) joined += (joined.empty() ? "" : ".") + key;
    out += "in `" + joined + "`\n";
  }
  return out;
}

TomlResult read_toml_string(const toml::node& node, const TomlPath& path, std::string& out) {
  const auto* text = node.as_string();
  if (text == nullptr) return std::unexpected(toml_type_failure(node, "a string", path));
  out = text->get();
  return {};
}

TomlResult read_toml_unsigned(const toml::node& node, const TomlPath& path, std::uint64_t max,
                              std::string_view type_name, std::uint64_t& out) {
  const auto* integer = node.as_integer();
  if (integer == nullptr) return std::unexpected(toml_type_failure(node, type_name, path));
  std::int64_t value = integer->get();
  // The sign is tested before the cast, which would turn -1 into the largest 64-bit value and let
  // it pass a `max` of that size.
  if (value < 0 || static_cast<std::uint64_t>(value) > max) {
    return std::unexpected(failure_at(
        "invalid value: integer `" + std::to_string(value) + "`, expected " + std::string(type_name), node, path));
  }
  out = static_cast<std::uint64_t>(value);
  return {};
}

TomlResult read_toml_string_list(const toml::node& node, const TomlPath& path, std::vector<std::string>& out) {
  const auto* array = node.as_array();
  if (array == nullptr) return std::unexpected(toml_type_failure(node, "a sequence", path));
  // Collected apart from `out`, so a bad item halfway through leaves the caller's list untouched.
  std::vector<std::string> items;
  for (const toml::node& item : *array) {
    std::string text;
    if (auto read = read_toml_string(item, path, text); !read) return read;
    items.push_back(std::move(text));
  }
  out = std::move(items);
  return {};
}

TomlResult read_toml_string_map(const toml::node& node, const TomlPath& path,
                                std::map<std::string, std::string>& out) {
  const auto* table = node.as_table();
  if (table == nullptr) return std::unexpected(toml_type_failure(node, "a map", path));
  std::map<std::string, std::string> entries;
  for (const auto& [key, value] : *table) {
    std::string text;
    // The key joins the path, so a failure inside `headers` names the entry as well as the map.
    if (auto read = read_toml_string(value, child_path(path, key.str()), text); !read) return read;
    entries.emplace(std::string(key.str()), std::move(text));
  }
  out = std::move(entries);
  return {};
}

TomlResult read_toml_record(const toml::table& table, const TomlPath& path, const std::vector<TomlField>& fields) {
  // toml++ keeps a table's keys sorted by byte order, the order in which they are taken.
  for (const auto& [key, value] : table) {
    for (const TomlField& field : fields) {
      if (field.name != key.str()) continue;
      if (auto read = field.read(value, child_path(path, key.str())); !read) return read;
    }
  }
  // Runs only after every present value was read, so a `port` of the wrong type is reported even
  // when `host` is missing too.
  for (const TomlField& field : fields) {
    if (field.required && !table.contains(field.name)) {
      TomlFailure failure = failure_at("missing field `" + std::string(field.name) + "`", table, path);
      // The root table spans the whole document; its failures point at the first character.
      if (path.empty()) failure.where = {{1, 1}, {1, 1}, nullptr};
      return std::unexpected(std::move(failure));
    }
  }
  return {};
}

// Positions stand in for keys here, so the `required` flags play no part: a short array fails on
// its length even if only optional values were left out.
TomlResult read_toml_record_array(const toml::array& array, const TomlPath& path, std::string_view record_name,
                                  const std::vector<TomlField>& fields) {
  if (array.size() != fields.size()) {
    return std::unexpected(failure_at("invalid length " + std::to_string(array.size()) + ", expected " +
                                          std::string(record_name) + " with " + std::to_string(fields.size()) +
                                          " elements",
                                      array, path));
  }
  for (std::size_t field_idx = 0; field_idx < fields.size(); ++field_idx) {
    // Values have no key in this form, so failures carry the record's own path.
    if (auto read = fields[field_idx].read(array[field_idx], path); !read) return read;
  }
  return {};
}

}  // namespace qw::app
