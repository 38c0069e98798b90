#pragma once

#include <cstdint>
#include <expected>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>

#include "db/param.h"
#include "db/storage_error.h"

struct sqlite3_stmt;

namespace qw::db {

// The current result row of a stepped statement, valid until the statement steps again or ends.
// Every reader checks the column's storage class before reading it and never lets SQLite convert
// a value: a column of the wrong class, NULL where a value is required or an integer out of range
// is an internal storage error naming the column. A text that is not UTF-8 (written by an earlier
// build) reads with each maximal ill-formed subsequence replaced by U+FFFD, so that it cannot lock
// its record away.
class Row {
 public:
  explicit Row(sqlite3_stmt* statement) : statement_(statement) {}

  int column_count() const;

  // TEXT, as valid UTF-8.
  std::expected<std::string, StorageError> text(int index) const;
  // As text, without the copy: the view is valid until the statement steps again or ends, and no
  // longer than this Row.
  std::expected<std::string_view, StorageError> text_view(int index) const;
  // NULL (absent) or TEXT, as valid UTF-8.
  std::expected<std::optional<std::string>, StorageError> optional_text(int index) const;
  // INTEGER.
  std::expected<std::int64_t, StorageError> int64(int index) const;
  // INTEGER not below 0.
  std::expected<std::uint64_t, StorageError> uint64(int index) const;
  // NULL (absent) or INTEGER from 0 to 4294967295.
  std::expected<std::optional<std::uint32_t>, StorageError> optional_uint32(int index) const;
  // NULL (absent) or INTEGER.
  std::expected<std::optional<std::int64_t>, StorageError> optional_int64(int index) const;
  // INTEGER; any value other than 0 is true.
  std::expected<bool, StorageError> boolean(int index) const;
  // BLOB; an empty BLOB reads as no bytes.
  std::expected<Bytes, StorageError> bytes(int index) const;

  // The column conversion error: the column's text could not be read as the type it stores.
  StorageError conversion_error(int index, std::string_view reason) const;

 private:
  StorageError type_error(int index, std::string_view expected) const;
  StorageError range_error(int index, std::int64_t value) const;
  bool is_null(int index) const;

  sqlite3_stmt* statement_;
  // The repaired copies of texts that were not UTF-8; text_view's answers point into them.
  mutable std::forward_list<std::string> repaired_;
};


}  // namespace qw::db
