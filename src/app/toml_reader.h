#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace qw::app {

// A failure while reading a TOML document into typed records: the message, where in the text it
// is (when known), and the keys leading to it.
struct TomlFailure {
  std::string message;
  toml::source_region where;
  std::vector<std::string> keys;
};

// Renders a failure as the user sees it: with a position, a frame of the source line with carets
// under the offending text; without one, the message and the key path.
std::string format_toml_failure(const TomlFailure& failure, std::string_view source);

using TomlResult = std::expected<void, TomlFailure>;
using TomlPath = std::vector<std::string>;

// How a found value is named in a type mismatch: `string "x"`, "integer `5`", "map", ...
std::string describe_toml_value(const toml::node& node);

TomlFailure toml_type_failure(const toml::node& node, std::string_view expected, const TomlPath& path);

TomlResult read_toml_string(const toml::node& node, const TomlPath& path, std::string& out);
// An integer from 0 to `max`, `type_name` naming the wanted type ("u16", "u32", "u64").
TomlResult read_toml_unsigned(const toml::node& node, const TomlPath& path, std::uint64_t max,
                              std::string_view type_name, std::uint64_t& out);
TomlResult read_toml_string_list(const toml::node& node, const TomlPath& path, std::vector<std::string>& out);
TomlResult read_toml_string_map(const toml::node& node, const TomlPath& path,
                                std::map<std::string, std::string>& out);

// One member of a record read from a TOML table.
struct TomlField {
  std::string_view name;
  bool required;
  std::function<TomlResult(const toml::node&, const TomlPath&)> read;
};

// Reads a table as a record: keys in ascending byte order, unknown keys ignored, the first failing
// value ends the reading; then the first absent required key, in declaration order, is reported
// at the table. Defaults are whatever the caller's record already holds.
TomlResult read_toml_record(const toml::table& table, const TomlPath& path, const std::vector<TomlField>& fields);

// Reads a record given as an array of its values in declaration order; `record_name` names it in
// the length failure ("struct Provider").
TomlResult read_toml_record_array(const toml::array& array, const TomlPath& path, std::string_view record_name,
                                  const std::vector<TomlField>& fields);

}  // namespace qw::app
