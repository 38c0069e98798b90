#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "db/param.h"
#include "db/row.h"
#include "db/storage_error.h"

struct sqlite3_stmt;

namespace qw::db {

// One prepared statement, finalised when the object is destroyed. Statements are prepared for a
// single call and never cached.
class Statement {
 public:
  // Prepares `sql`, which must hold exactly one statement (trailing white space and ";" allowed).
  static std::expected<Statement, StorageError> prepare(Connection& connection, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds every parameter by position. Fails, binding nothing that could run, when the number of
  // parameters differs from the number of "?" or an unsigned value exceeds the signed 64-bit range.
  std::expected<void, StorageError> bind(ParamList params);

  // Advances to the next row: true when a row is ready, false when the statement is done.
  std::expected<bool, StorageError> step();

  // The current row. REQUIRES: the last step() gave true.
  Row row() const { return Row(statement_); }

 private:
  Statement(Connection& connection, sqlite3_stmt* statement)
      : connection_(&connection), statement_(statement) {}

  Connection* connection_;
  sqlite3_stmt* statement_;
};

}  // namespace qw::db
