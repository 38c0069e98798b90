#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "db/storage_error.h"
#include "json/error.h"
#include "json/value.h"
#include "records/context.h"
#include "records/research.h"
#include "records/workspace.h"

// How values become column texts and back. JSON text columns hold the compact text of the
// engine's writer (object keys of a JSON value ascending, no white space). Writers of records that
// cannot fail give the text itself; a record that could not be read back from its text (a float
// that is not finite) is refused as an internal failure before anything is written. Enumeration
// columns hold the enumeration's name without quotes.
namespace qw::db {

// The compact text of a free JSON value for a text column (metadata, editor state, usage). A value
// holding a number that is not finite would be written as null and never read back the same, so
// it is refused as an internal failure and nothing is stored.
std::expected<std::string, StorageError> json_value_to_text(const json::Value& value);

// The compact texts of the `claim`, `source_ref` and `target_ref` columns of a relation.
std::string claim_to_json(const records::Claim& claim);
std::string relation_endpoint_to_json(const records::ResearchEndpoint& endpoint);

// A record's stored text, or its writer's failure as the internal failure.
std::expected<std::string, StorageError> stored_text_or_internal(std::expected<std::string, json::JsonError> text);

// The text of an enumeration's JSON form, which must be a string; any other form is the internal
// failure "枚举的序列化结果无效".
std::expected<std::string, StorageError> enum_value_text(const json::Value& value);
std::expected<std::string, StorageError> document_kind_text(records::DocumentKind kind);
std::expected<std::string, StorageError> context_mode_text(records::ContextMode mode);

// Adapts a record reader's result to the column parser's shape (column_parse.h): its failure
// becomes the reader's message with the position, the cause of the column conversion error.
template <class T>
std::expected<T, std::string> with_reader_message(std::expected<T, json::JsonError> parsed) {
  if (!parsed) return std::unexpected(parsed.error().text());
  return std::move(*parsed);
}

// Column parsers (for parse_json_column and parse_optional_json_column).
std::expected<json::Value, std::string> json_value_from_column_text(std::string_view text);
std::expected<records::DocumentKind, std::string> document_kind_from_column_text(std::string_view text);

}  // namespace qw::db
