#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <optional>
#include <type_traits>
#include <utility>

#include "db/answer_inbox.h"
#include "db/database.h"
#include "db/storage_error.h"

namespace qw::db {

// The blocking pool's executor: database work runs on its threads, never on the I/O threads.
using BlockingExecutor = boost::asio::thread_pool::executor_type;

namespace detail {

// One piece of database work from the call to the answer. Made on the caller's thread, queued for
// the connection, run on the blocking pool, handed by a second pool thread to the caller's loop's
// inbox, completed and freed on the caller's thread: the pool thread that runs every caller's body
// one after another allocates and frees nothing of it, and does not wait for a loop to wake. It
// runs to its end whatever happens to the caller; if the pool drops it unrun, or drops its answer
// on the way, the caller still receives an answer.
template <class Body, class Handler>
class DatabaseTask final : public WorkQueue::Item, public AnswerInbox::Answer {
 public:
  using Result = BodyResult<Body>;
  using IoExecutor = boost::asio::associated_executor_t<Handler>;

  // Queues the work; from here on the task owns itself.
  static void start(const Database& database, BlockingExecutor pool, Body body, Handler handler) {
    auto* task = new DatabaseTask(database, pool, std::move(body), std::move(handler));
    database.waiting_work().push(*task, drains_on(pool));
  }

  void run() noexcept override {
    try {
      result_.emplace(database_.run_locked(body_));
    } catch (...) {
      result_.emplace(std::unexpected(error_from_join(describe_current_exception())));
    }
    hand_over();
  }

  // The pool is going away: no second thread to hand the answer over.
  void abandon() noexcept override {
    result_.emplace(std::unexpected(error_from_join("database work was dropped before it ran")));
    inbox_.deliver(*this);
  }

  void wake(AnswerInbox& inbox) override {
    boost::asio::post(guard_.get_executor(), [&inbox] { inbox.complete_arrived(); });
  }

  void complete() override {
    auto guard = std::move(guard_);
    auto handler = std::move(handler_);
    Result result = std::move(*result_);
    delete this;  // before the caller resumes, which may queue more work at once
    // Through the caller's own executor: inline on a plain event loop, through its strand if it has one.
    boost::asio::dispatch(guard.get_executor(), [handler = std::move(handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  }

  void discard() noexcept override { delete this; }

 private:
  // Leaves the finished work in its loop's inbox, on the thread that works through the finished
  // work: waking a sleeping loop is a system call, and the thread that runs the bodies one after
  // another should not wait for it. Dropped by the pool, it delivers on the dropping thread.
  struct Handover final : WorkQueue::Item {
    explicit Handover(DatabaseTask& t) : task(t) {}
    void run() noexcept override { task.inbox_.deliver(task); }
    void abandon() noexcept override { task.inbox_.deliver(task); }
    DatabaseTask& task;
  };

  void hand_over() noexcept { database_.finished_work().push(handover_, drains_on(pool_)); }

  // How a queue with no thread working through it gets one.
  static auto drains_on(BlockingExecutor pool) {
    return [pool](auto drain) { boost::asio::post(pool, std::move(drain)); };
  }

  DatabaseTask(const Database& database, BlockingExecutor pool, Body body, Handler handler)
      : database_(database),
        pool_(pool),
        body_(std::move(body)),
        guard_(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))),
        handler_(std::move(handler)),
        inbox_(boost::asio::use_service<AnswerInbox>(
            boost::asio::query(guard_.get_executor(),
                               boost::asio::execution::context_as<boost::asio::execution_context&>))) {}
  ~DatabaseTask() = default;

  Database database_;
  BlockingExecutor pool_;
  Handover handover_{*this};
  Body body_;
  boost::asio::executor_work_guard<IoExecutor> guard_;
  Handler handler_;
  AnswerInbox& inbox_;
  std::optional<Result> result_;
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
        detail::DatabaseTask<Work, decltype(handler)>::start(db, pool, std::move(work), std::move(handler));
      },
      boost::asio::use_awaitable, std::move(database), blocking, Work(std::move(body)));
}

}  // namespace qw::db
