/*
 * Reads single columns of SQLite's current result row into C++ values, with the column's storage
 * class checked before its value is fetched. Three base readers, text_view, int64 and bytes, do
 * the checking and the SQLite access; the others build on them and add absence, sign or range
 * rules. Failures become storage errors that carry the column index and, where the index is valid,
 * the column name. The statement is borrowed: nothing here steps or finalises it.
 */
#include "db/row.h"

#include <sqlite3.h>

#include <limits>
#include <string>

#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::db {
namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

int Row::column_count() const { return sqlite3_column_count(statement_); }

// Does not check the index, and SQLite leaves the result undefined for one out of range, so
// callers test the bounds first.
bool Row::is_null(int index) const { return sqlite3_column_type(statement_, index) == SQLITE_NULL; }

// Covers both ways a base reader refuses a column. The index is tested first because there is no
// type or name to ask for outside the row. A NULL in a required text column gives "invalid column
// type NULL at index 5 (label), expected TEXT".
StorageError Row::type_error(int index, std::string_view expected) const {
  if (index < 0 || index >= column_count()) {
    return error_from_sqlite("invalid column index " + std::to_string(index));
  }
  const char* name = sqlite3_column_name(statement_, index);
  return error_from_sqlite("invalid column type " +
                           std::string(storage_class_name(sqlite3_column_type(statement_, index))) +
                           " at index " + std::to_string(index) + " (" + (name ? name : "") +
                           "), expected " + std::string(expected));
}

// Needs a valid index; its callers get here only after int64 has read the same column.
StorageError Row::range_error(int index, std::int64_t value) const {
  const char* name = sqlite3_column_name(statement_, index);
  return error_from_sqlite("integer " + std::to_string(value) + " out of range at index " +
                           std::to_string(index) + " (" + (name ? name : "") + ")");
}

StorageError Row::conversion_error(int index, std::string_view reason) const {
  const char* name = index >= 0 && index < column_count() ? sqlite3_column_name(statement_, index) : nullptr;
  return error_from_sqlite("conversion error from type TEXT at index " + std::to_string(index) + " (" +
                           (name ? name : "") + "): " + std::string(reason));
}

std::expected<std::string_view, StorageError> Row::text_view(int index) const {
  // The bounds tests must come first, since the type may be asked only for an existing column.
  if (index < 0 || index >= column_count() || sqlite3_column_type(statement_, index) != SQLITE_TEXT) {
    return std::unexpected(type_error(index, "TEXT"));
  }
  // The text is fetched before its size: the fetch may convert the value to UTF-8, and the byte
  // count then belongs to the converted text. Using the count also keeps text after an embedded
  // zero byte.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const int size = sqlite3_column_bytes(statement_, index);
  std::string_view value = data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(size));
  if (util::is_valid_utf8(value)) return value;
  // A list node never moves, so views handed out earlier stay valid when another repaired text is
  // added; a growing vector could move its strings and leave those views dangling. Reading the
  // same ill-formed column again adds another copy.
  return repaired_.emplace_front(json::utf8_lossy(value));
}

std::expected<std::string, StorageError> Row::text(int index) const {
  auto value = text_view(index);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::string(*value);
}

std::expected<std::optional<std::string>, StorageError> Row::optional_text(int index) const {
  // An index out of range skips this test and falls through to text, which reports it as an error
  // instead of as an absent value.
  if (index >= 0 && index < column_count() && is_null(index)) return std::optional<std::string>();
  auto value = text(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

std::expected<std::int64_t, StorageError> Row::int64(int index) const {
  if (index < 0 || index >= column_count() || sqlite3_column_type(statement_, index) != SQLITE_INTEGER) {
    return std::unexpected(type_error(index, "INTEGER"));
  }
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, index));
}

std::expected<std::optional<std::int64_t>, StorageError> Row::optional_int64(int index) const {
  if (index >= 0 && index < column_count() && is_null(index)) return std::optional<std::int64_t>();
  auto value = int64(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>(*value);
}

std::expected<std::uint64_t, StorageError> Row::uint64(int index) const {
  auto value = int64(index);
  if (!value) return std::unexpected(value.error());
  // SQLite integers are signed 64-bit, so a stored -1 would otherwise turn into
  // 18446744073709551615 in the cast.
  if (*value < 0) return std::unexpected(range_error(index, *value));
  return static_cast<std::uint64_t>(*value);
}

std::expected<std::optional<std::uint32_t>, StorageError> Row::optional_uint32(int index) const {
  if (index >= 0 && index < column_count() && is_null(index)) return std::optional<std::uint32_t>();
  auto value = int64(index);
  if (!value) return std::unexpected(value.error());
  // The comparison is made in 64 bits, before narrowing: 4294967295 passes, while 4294967296 is
  // refused instead of wrapping to 0.
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(range_error(index, *value));
  }
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value));
}

std::expected<bool, StorageError> Row::boolean(int index) const {
  auto value = int64(index);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

std::expected<Bytes, StorageError> Row::bytes(int index) const {
  if (index < 0 || index >= column_count() || sqlite3_column_type(statement_, index) != SQLITE_BLOB) {
    return std::unexpected(type_error(index, "BLOB"));
  }
  // sqlite3_column_blob gives a null pointer for an empty BLOB; that is still a BLOB of no bytes.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, index));
  // Asked after the blob pointer, so that the size describes the value just fetched. A NULL column
  // was already refused above, so a null pointer here does not mean a missing value.
  const int size = sqlite3_column_bytes(statement_, index);
  if (data == nullptr || size <= 0) return Bytes();
  return Bytes(data, data + size);
}

}  // namespace qw::db
