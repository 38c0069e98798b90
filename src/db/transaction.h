#pragma once

#include <expected>

#include "db/connection.h"
#include "db/storage_error.h"

namespace qw::db {

// A transaction on the locked connection, begun with "BEGIN DEFERRED". Leaving the scope without a
// successful commit (an early return on error, a failed COMMIT, a body that decides to change
// nothing, an exception) rolls back everything written since `begin`.
class Transaction {
 public:
  // Fails, leaving no transaction, when SQLite refuses BEGIN (for example inside a transaction).
  static std::expected<Transaction, StorageError> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Runs "COMMIT". After a failure the scope still rolls back when it ends.
  std::expected<void, StorageError> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}

  Connection* connection_;  // null once committed or moved from
};

}  // namespace qw::db
