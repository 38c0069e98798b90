#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "db/row.h"
#include "db/storage_error.h"

namespace qw::db {

// Columns whose text encodes a value (JSON text of a record, an enumeration's name) are read by
// handing the column text to the value's own reader. A reader is any callable
// `std::expected<T, std::string>(std::string_view text)` whose error is the reader's message;
// that message becomes the cause of the column conversion error. The reader reads the whole text
// as one document (only white space may follow) with its own nesting limit. The text it is handed
// is well-formed UTF-8 (the row checks every text it gives and repairs one that is not), so a JSON
// reader need not check it again.
template <class Parse>
using ParsedValue = typename std::invoke_result_t<Parse&, std::string_view>::value_type;

// Reads column `index` as text and parses the whole text with `parse`.
template <class Parse>
std::expected<ParsedValue<Parse>, StorageError> parse_json_column(const Row& row, int index, Parse&& parse) {
  static_assert(std::is_same_v<std::invoke_result_t<Parse&, std::string_view>,
                               std::expected<ParsedValue<Parse>, std::string>>,
                "a column parser gives std::expected<T, std::string>");
  auto text = row.text_view(index);
  if (!text) return std::unexpected(text.error());
  auto parsed = std::invoke(parse, *text);
  if (!parsed) return std::unexpected(row.conversion_error(index, parsed.error()));
  return std::move(*parsed);
}

// As parse_json_column, for a column that may be NULL: NULL gives absent and is not parsed (the
// text "null" is parsed like any other text).
template <class Parse>
std::expected<std::optional<ParsedValue<Parse>>, StorageError> parse_optional_json_column(const Row& row,
                                                                                        int index,
                                                                                        Parse&& parse) {
  auto text = row.optional_text(index);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<ParsedValue<Parse>>();
  auto parsed = std::invoke(parse, std::string_view(**text));
  if (!parsed) return std::unexpected(row.conversion_error(index, parsed.error()));
  return std::optional<ParsedValue<Parse>>(std::move(*parsed));
}

// An enumeration column holds the enumeration's name without JSON quotes; `parse` reads the name
// (the enumeration's JSON reader applied to the text as a JSON string), and a name of no variant
// is the column conversion error.
template <class Parse>
std::expected<ParsedValue<Parse>, StorageError> parse_enum_column(const Row& row, int index, Parse&& parse) {
  return parse_json_column(row, index, std::forward<Parse>(parse));
}

}  // namespace qw::db
