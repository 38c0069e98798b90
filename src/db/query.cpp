#include "db/query.h"

#include <sqlite3.h>

#include <string>

namespace qw::db {

std::expected<std::int64_t, StorageError> execute_statement(Connection& connection, std::string_view sql,
                                                            ParamList params) {
  auto statement = Statement::prepare(connection, sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(params); !bound) return std::unexpected(bound.error());
  // sqlite3_changes keeps the count of the last write, so a statement that writes nothing would
  // report an older statement's count; the running total tells whether this one wrote.
  const sqlite3_int64 total_before = sqlite3_total_changes64(connection.handle());
  while (true) {
    auto has_row = statement->step();
    if (!has_row) return std::unexpected(has_row.error());
    if (!*has_row) break;
  }
  if (sqlite3_total_changes64(connection.handle()) == total_before) return 0;
  return static_cast<std::int64_t>(sqlite3_changes64(connection.handle()));
}

std::expected<void, StorageError> execute_batch(Connection& connection, std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(connection.handle(), text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string cause = std::string(sqlite3_errstr(rc)) + ": " + (message != nullptr ? message : "");
  sqlite3_free(message);
  return std::unexpected(error_from_sqlite(cause + " (code " + std::to_string(rc) + ")"));
}

}  // namespace qw::db
