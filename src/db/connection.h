#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/storage_error.h"

struct sqlite3;

namespace qw::db {

// One open SQLite connection; closed when the object is destroyed. Not thread-safe: SQLite's own
// locking is switched off and every use must hold the `Database` lock (database.h).
class Connection {
 public:
  // Opens (creating when missing) the file at `path` read-write, taking a "file:" path as a URI.
  // A path holding a NUL character is refused before SQLite sees it.
  static std::expected<Connection, StorageError> open(std::string_view path);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // True while a transaction is open (SQLite's autocommit mode is off).
  bool in_transaction() const;

  // The storage error for a failed call that returned `result_code`, with SQLite's message.
  StorageError failure(int result_code) const;

  // For the wrappers of this folder only.
  sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
};

}  // namespace qw::db
