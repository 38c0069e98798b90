#include "db/database.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

namespace qw::db {

std::string detail::describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& failure) {
    return std::string("database work ended abnormally: ") + failure.what();
  } catch (...) {
    return "database work ended abnormally";
  }
}

Database::Database(Connection connection) : shared_(std::make_shared<Shared>(std::move(connection))) {}

void Database::end_open_transaction() const noexcept {
  // A transaction may only live inside one body; the next body must start from a clean connection.
  if (shared_->connection.in_transaction()) {
    sqlite3_exec(shared_->connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace qw::db
