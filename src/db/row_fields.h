#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "db/column_parse.h"
#include "db/row.h"
#include "db/storage_error.h"

namespace qw::db {

// Reads the columns of one row into a record's fields, in the order the calls are made. The first
// failing column is kept and every later call does nothing, so a row reader is a list of field
// reads followed by `finish`.
class RowFields {
 public:
  explicit RowFields(const Row& row) : row_(row) {}

  void text(int index, std::string& out) { take(row_.text(index), out); }
  void optional_text(int index, std::optional<std::string>& out) { take(row_.optional_text(index), out); }
  void int64(int index, std::int64_t& out) { take(row_.int64(index), out); }
  void optional_int64(int index, std::optional<std::int64_t>& out) { take(row_.optional_int64(index), out); }
  void uint64(int index, std::uint64_t& out) { take(row_.uint64(index), out); }
  void optional_uint32(int index, std::optional<std::uint32_t>& out) { take(row_.optional_uint32(index), out); }
  void boolean(int index, bool& out) { take(row_.boolean(index), out); }
  void bytes(int index, Bytes& out) { take(row_.bytes(index), out); }

  // A text column read by `parse` (column_parse.h).
  template <class Parse, class T>
  void parsed(int index, Parse&& parse, T& out) {
    if (!error_) take(parse_json_column(row_, index, std::forward<Parse>(parse)), out);
  }
  // As `parsed`, NULL giving absent.
  template <class Parse, class T>
  void optional_parsed(int index, Parse&& parse, std::optional<T>& out) {
    if (!error_) take(parse_optional_json_column(row_, index, std::forward<Parse>(parse)), out);
  }

  // The record, or the first column failure.
  template <class T>
  std::expected<T, StorageError> finish(T record) {
    if (error_) return std::unexpected(std::move(*error_));
    return record;
  }

 private:
  template <class V, class T>
  void take(std::expected<V, StorageError> value, T& out) {
    if (error_) return;
    if (!value) {
      error_ = std::move(value.error());
      return;
    }
    out = std::move(*value);
  }

  const Row& row_;
  std::optional<StorageError> error_;
};

}  // namespace qw::db
