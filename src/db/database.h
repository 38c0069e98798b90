#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "db/connection.h"
#include "db/storage_error.h"
#include "db/work_queue.h"

namespace qw::db {

// A body of database work: a callable `std::expected<T, StorageError>(Connection&)`.
template <class Body>
using BodyResult = std::invoke_result_t<Body&, Connection&>;

namespace detail {
// The text of the exception being handled, for the log. REQUIRES: inside a catch block.
std::string describe_current_exception();
}  // namespace detail

// The shared handle to the one connection of the process. Copies refer to the same connection,
// lock and poisoned mark; the connection closes when the last copy goes. Thread-safe: every use of
// the connection happens under the lock.
//
// A body that ends abnormally (throws) while holding the lock poisons it; the mark is never
// cleared, and from then on every request answers error_from_poisoned_lock() without running.
class Database {
 public:
  explicit Database(Connection connection);

  // Waits for the lock (without a time limit) and runs `body` with the connection, unless the
  // lock is poisoned. An exception from the body poisons the lock and is passed on. A transaction
  // the body left open is rolled back before the lock is released.
  // REQUIRES: called on a blocking thread, never on an I/O thread; async code goes through
  // run_database_work (database_work.h).
  template <class Body>
  BodyResult<Body> run_locked(Body& body) const {
    std::unique_lock lock(shared_->mutex);
    if (shared_->poisoned) return std::unexpected(error_from_poisoned_lock());
    try {
      auto result = std::invoke(body, shared_->connection);
      end_open_transaction();
      return result;
    } catch (...) {
      shared_->poisoned = true;
      end_open_transaction();
      throw;
    }
  }

  // Work waiting for the connection: run_database_work (database_work.h) puts its bodies through it.
  const WorkQueue& waiting_work() const { return shared_->waiting_work; }
  // Finished work on its way to the loops that await it (database_work.h).
  const WorkQueue& finished_work() const { return shared_->finished_work; }

 private:
  struct Shared {
    explicit Shared(Connection c) : connection(std::move(c)) {}
    Connection connection;
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    WorkQueue waiting_work;
    WorkQueue finished_work;
  };

  // REQUIRES: the lock is held.
  void end_open_transaction() const noexcept;

  std::shared_ptr<Shared> shared_;
};

}  // namespace qw::db
