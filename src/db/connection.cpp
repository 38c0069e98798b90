#include "db/connection.h"

#include "db/sqlite_memory.h"

#include <sqlite3.h>

#include <string>
#include <utility>

namespace qw::db {
namespace {

std::string describe(int result_code, const char* message) {
  std::string text = sqlite3_errstr(result_code);
  if (message != nullptr && text != message) {
    text += ": ";
    text += message;
  }
  text += " (code " + std::to_string(result_code) + ")";
  return text;
}

// SQLite's memory statistics take a process-wide mutex on every allocation, and a statement
// prepared per call allocates dozens of times; nothing here reads those statistics. Both settings
// only take before SQLite's first use, so a process that used SQLite earlier keeps its own.
void configure_memory() {
  static const bool once = [] {
    sqlite3_config(SQLITE_CONFIG_MALLOC, &stashing_memory_methods());
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)once;
}

}  // namespace

std::expected<Connection, StorageError> Connection::open(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::unexpected(error_from_sqlite("database path contains a NUL character"));
  }
  const std::string path_text(path);
  configure_memory();
  // The Database lock serialises every use, so SQLite's own mutexes would only cost time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path_text.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite hands back a handle even when opening fails; it carries the message and must be closed.
    std::string cause = "cannot open database file " + path_text + ": " +
                        describe(rc, db != nullptr ? sqlite3_errmsg(db) : nullptr);
    sqlite3_close(db);
    return std::unexpected(error_from_sqlite(std::move(cause)));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

// Every statement is finalised by its own scope, so plain sqlite3_close always succeeds here.
Connection::~Connection() { sqlite3_close(db_); }

bool Connection::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

StorageError Connection::failure(int result_code) const {
  return error_from_sqlite(describe(result_code, db_ != nullptr ? sqlite3_errmsg(db_) : nullptr));
}

}  // namespace qw::db
