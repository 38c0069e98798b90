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

// The answer of one piece of database work on its way back: posts the result to the caller's
// I/O executor when run, or when destroyed unrun (the pool dropped it), so the caller always
// resumes.
template <class Result, class Handler>
class DatabaseAnswer {
 public:
  using IoExecutor = boost::asio::associated_executor_t<Handler>;

  DatabaseAnswer(Result result, boost::asio::executor_work_guard<IoExecutor> guard, Handler handler)
      : pending_(Pending{std::move(result), std::move(guard), std::move(handler)}) {}
  DatabaseAnswer(DatabaseAnswer&& other) noexcept : pending_(std::exchange(other.pending_, std::nullopt)) {}
  DatabaseAnswer& operator=(DatabaseAnswer&&) = delete;
  ~DatabaseAnswer() { (*this)(); }

  void operator()() {
    if (!pending_) return;
    Pending pending = std::move(*pending_);
    pending_.reset();
    auto io = pending.guard.get_executor();
    boost::asio::post(io, [pending = std::move(pending)]() mutable {
      std::move(pending.handler)(std::move(pending.result));
    });
  }

 private:
  struct Pending {
    Result result;
    boost::asio::executor_work_guard<IoExecutor> guard;
    Handler handler;
  };
  std::optional<Pending> pending_;
};

// The work queued for the connection. It owns its Database copy, the body and the awaiting
// caller's completion handler. It runs to its end whatever happens to the caller; if the pool
// drops it without running it, the caller still receives the join error.
template <class Body, class Handler>
class DatabaseTask {
 public:
  using Result = BodyResult<Body>;
  using IoExecutor = boost::asio::associated_executor_t<Handler>;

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
    if (handler_) take_answer(std::unexpected(error_from_join("database work was dropped before it ran")))();
  }

  void operator()() {
    std::optional<Result> result;
    try {
      result.emplace(database_->run_locked(body_));
    } catch (...) {
      result.emplace(std::unexpected(error_from_join(describe_current_exception())));
    }
    database_.reset();
    // Straight to the caller's thread: a post to an event loop that is busy costs no system call,
    // where handing the answer to another pool thread would wake that thread first.
    take_answer(std::move(*result))();
  }

 private:
  DatabaseAnswer<Result, Handler> take_answer(Result result) {
    DatabaseAnswer<Result, Handler> answer(std::move(result), std::move(*guard_), std::move(*handler_));
    guard_.reset();
    handler_.reset();
    return answer;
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
        const WorkQueue& waiting = db.waiting_work();
        waiting.push(detail::DatabaseTask<Work, Handler>(db, std::move(work), std::move(handler)),
                     [pool](auto drain) { boost::asio::post(pool, std::move(drain)); });
      },
      boost::asio::use_awaitable, std::move(database), blocking, Work(std::move(body)));
}

}  // namespace qw::db
