#include "db/transaction.h"

#include <sqlite3.h>

#include <utility>

#include "db/query.h"

namespace qw::db {

std::expected<Transaction, StorageError> Transaction::begin(Connection& connection) {
  if (auto begun = execute_batch(connection, "BEGIN DEFERRED"); !begun) {
    return std::unexpected(begun.error());
  }
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite may already have rolled back on its own (after some errors); only roll back what is
  // still open. A failing ROLLBACK leaves nothing better to do.
  if (connection_ != nullptr && connection_->in_transaction()) {
    sqlite3_exec(connection_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

std::expected<void, StorageError> Transaction::commit() {
  if (connection_ == nullptr) return std::unexpected(error_internal_with_text("transaction already ended"));
  if (auto committed = execute_batch(*connection_, "COMMIT"); !committed) {
    return std::unexpected(committed.error());
  }
  connection_ = nullptr;
  return {};
}

}  // namespace qw::db
