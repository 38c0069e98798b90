#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

#include "db/database.h"
#include "db/storage_error.h"

namespace qw::db {

// The blocking pool's executor: database work runs on its threads, never on the I/O threads.
using BlockingExecutor = boost::asio::thread_pool::executor_type;

namespace detail {

// The closure handed to the blocking pool. It owns its Database copy, the body and the awaiting
// caller's completion handler. It runs to its end whatever happens to the caller; if the pool
// drops it without running it, the caller still receives the join error.
template <class Body, class Handler>
class DatabaseTask {
 public:
  using Result = BodyResult<Body>;

  DatabaseTask(Database database, Body body, Handler handler)
      : database_(std::move(database)),
        body_(std::move(body)),
        guard_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))),
        handler_(std::move(handler)) {}

  DatabaseTask(DatabaseTask&& other) noexcept
      : database_(std::exchange(other.database_, std::nullopt)),
        body_(std::move(other.body_)),
        guard_(std::exchange(other.guard_, std::nullopt)),
        handler_(std::exchange(other.handler_, std::nullopt)) {}
  DatabaseTask& operator=(DatabaseTask&&) = delete;
  DatabaseTask(const DatabaseTask&) = delete;
  DatabaseTask& operator=(const DatabaseTask&) = delete;

  ~DatabaseTask() {
    if (handler_) deliver(std::unexpected(error_from_join("database work was dropped before it ran")));
  }

  void operator()() {
    std::optional<Result> result;
    try {
      result.emplace(database_->run_locked(body_));
    } catch (...) {
      result.emplace(std::unexpected(error_from_join(describe_current_exception())));
    }
    database_.reset();
    deliver(std::move(*result));
  }

 private:
  using IoExecutor = boost::asio::associated_executor_t<Handler>;

  void deliver(Result result) {
    auto handler = std::move(*handler_);
    handler_.reset();
    auto guard = std::move(*guard_);
    guard_.reset();
    auto io = guard.get_executor();
    boost::asio::post(io, [handler = std::move(handler), result = std::move(result),
                           guard = std::move(guard)]() mutable { std::move(handler)(std::move(result)); });
  }

  std::optional<Database> database_;
  Body body_;
  std::optional<boost::asio::executor_work_guard<IoExecutor>> guard_;
  std::optional<Handler> handler_;
};

}  // namespace qw::db::detail

// Runs `body` (a callable `std::expected<T, StorageError>(Connection&)` that owns what it needs)
// on the blocking pool under the connection lock and gives its result to the awaiting coroutine.
// The body is moved out of `body` into the work. A poisoned lock gives error_from_poisoned_lock()
// and the body does not run; a body that throws poisons the lock and gives error_from_join(). The
// work is not cancelled when the caller goes away: it commits or rolls back and its result is
// dropped.
//
// The body is taken as a named object on purpose: g++ 12 destroys a lambda or other aggregate
// temporary made inside a co_await expression twice, so a body written inline as
// `co_await run_database_work(db, pool, [id](Connection& c) {...})` would free its captures twice.
// Write `auto body = [id](Connection& c) {...};` and then await `run_database_work(db, pool, body)`.
//
// REQUIRES: the I/O executor of the awaiting coroutine outlives the blocking pool's work (join the
// pool before destroying the I/O context).
template <class Body>
boost::asio::awaitable<BodyResult<Body>> run_database_work(Database database, BlockingExecutor blocking,
                                                           Body& body) {
  using Work = std::remove_const_t<Body>;
  using Result = BodyResult<Work>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Result)>(
      [](auto handler, Database db, BlockingExecutor pool, Work work) {
        using Handler = decltype(handler);
        boost::asio::post(pool, detail::DatabaseTask<Work, Handler>(std::move(db), std::move(work),
                                                                    std::move(handler)));
      },
      boost::asio::use_awaitable, std::move(database), blocking, Work(std::move(body)));
}

}  // namespace qw::db
