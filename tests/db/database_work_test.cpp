/*
 * Runs database bodies on a thread pool from coroutines on an I/O context and checks where they
 * run, how their results return and what happens when either side goes away. A body has the
 * connection to itself while it runs, and one that throws makes the connection unusable for good.
 * Several tests stop, join or destroy the pool at a chosen moment, so the order of those calls and
 * of running the I/O context is what they are about.
 */
#include "db/database_work.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "db/open_database.h"
#include "db/query.h"
#include "db/store_fixture.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

namespace asio = boost::asio;
using testing::query_rows;
using testing::TempDir;

using testing::expect_internal;

class DatabaseWork : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("work.sqlite");
    auto opened = open_database(path_);
    ASSERT_TRUE(opened) << opened.error().cause;
    // Database is held in an optional so that it can be filled after opening has succeeded and so
    // that a test can drop it early.
    db_.emplace(std::move(*opened));
  }

  // Awaits one body from a coroutine on the I/O context and gives its result.
  template <class Body>
  BodyResult<Body> await(Body body) {
    // The coroutine fills this by reference. That is sound because the function stays in run()
    // until the coroutine is done, so its locals are still there.
    std::optional<BodyResult<Body>> result;
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          result.emplace(co_await run_database_work(*db_, pool_.get_executor(), body));
        },
        asio::detached);
    // A context that has run out of work stays stopped, and a second await in the same test would
    // return at once without this.
    io_.restart();
    io_.run();
    // run() can also end without a result, for example when the coroutine itself threw, and the
    // empty optional must not be read then.
    if (!result) throw std::logic_error("the coroutine never resumed");
    return std::move(*result);
  }

  TempDir dir_;
  std::string path_;
  std::optional<Database> db_;
  asio::io_context io_;
  // Members are destroyed in reverse order, so the pool goes first and joins its threads before
  // the I/O context, the database and the directory they may be using disappear.
  asio::thread_pool pool_{2};
};

TEST_F(DatabaseWork, RunsOnTheBlockingPoolAndDeliversTheResult) {
  // await runs the I/O context on the calling thread, so this is also the thread of the event
  // loop.
  const auto io_thread = std::this_thread::get_id();
  auto on_pool = await([io_thread](Connection& c) -> std::expected<bool, StorageError> {
    auto one = query_one_row(c, "SELECT 1", {}, [](const Row& row) { return row.int64(0); });
    if (!one) return std::unexpected(one.error());
    return std::this_thread::get_id() != io_thread;
  });
  ASSERT_TRUE(on_pool) << on_pool.error().cause;
  EXPECT_TRUE(*on_pool);

  // A body's own failure reaches the caller unchanged.
  auto conflict = await([](Connection&) -> std::expected<int, StorageError> {
    return std::unexpected(StorageError{409, "version_conflict", "冲突", ""});
  });
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().status, 409);
  EXPECT_EQ(conflict.error().code, "version_conflict");

  auto missing = await([](Connection& c) {
    return query_one_row(c, "SELECT id FROM workspaces WHERE id=?", {"nope"}, [](const Row& row) { return row.text(0); });
  });
  ASSERT_FALSE(missing);
  // query_one_row turns an empty result into a 404, and the trip through the pool keeps it.
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().message, "未找到" "记录");
}

TEST_F(DatabaseWork, AbnormalEndPoisonsTheConnectionForGood) {
  // The body writes before it throws, so it ends with work already done on the connection, not at
  // a harmless point.
  auto thrown = await([](Connection& c) -> std::expected<int, StorageError> {
    if (auto r = execute_statement(c, "INSERT INTO workspaces VALUES ('w', 'n', 't', 't')"); !r) {
      return std::unexpected(r.error());
    }
    throw std::logic_error("broken invariant");
  });
  ASSERT_FALSE(thrown);
  expect_internal(thrown.error());
  EXPECT_NE(thrown.error().cause.find("broken invariant"), std::string::npos) << thrown.error().cause;

  // Copies of a Database share one connection, so the copy must see the failure as well.
  const Database copy = *db_;
  for (int attempt = 0; attempt < 3; ++attempt) {
    bool ran = false;
    auto later = await([&ran](Connection&) -> std::expected<int, StorageError> {
      ran = true;
      return 1;
    });
    ASSERT_FALSE(later);
    expect_internal(later.error());
    // Later bodies are turned away before they start; they do not run and fail afterwards.
    EXPECT_FALSE(ran);
  }
  // Dropping the original does not heal the connection: the remaining copy still refuses work,
  // also when called directly through run_locked.
  db_.reset();
  Database still_shared = copy;
  auto body = [](Connection&) -> std::expected<int, StorageError> { return 1; };
  EXPECT_FALSE(still_shared.run_locked(body));
}

TEST_F(DatabaseWork, WorkRunsToItsEndWhenTheCallerGoesAway) {
  std::promise<void> release;
  // The body is copied on its way to the pool, and a shared_future can be copied along with it
  // where a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  bool resumed = false;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto body = [released](Connection& c) {
          released.wait();
          return execute_statement(c, "INSERT INTO workspaces VALUES ('late', 'n', 't', 't')");
        };
        co_await run_database_work(*db_, pool_.get_executor(), body);
        resumed = true;
      },
      asio::detached);
  // poll runs the coroutine up to its wait and returns. From there on the body is the pool's, and
  // it blocks until the release.
  io_.poll();
  // The request goes away: nothing runs the I/O context any more.
  io_.stop();
  // Released after the stop, so the answer cannot resume the coroutine however fast the body
  // finishes.
  release.set_value();
  // Joining waits for the body to end; without it the query below could look before the row is
  // written.
  pool_.join();
  EXPECT_FALSE(resumed);
  EXPECT_EQ(query_rows(path_, "SELECT id FROM workspaces"), std::vector<std::string>{"late"});
}

TEST_F(DatabaseWork, WorkDroppedBeforeItRanAnswersTheJoinError) {
  // The pool is stopped and joined before anything is handed to it, so the body can be queued but
  // no thread will take it.
  std::optional<asio::thread_pool> stopped(std::in_place, 1);
  stopped->stop();
  stopped->join();
  std::optional<std::expected<int, StorageError>> result;
  bool ran = false;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto body = [&ran](Connection&) -> std::expected<int, StorageError> {
          ran = true;
          return 1;
        };
        result.emplace(co_await run_database_work(*db_, stopped->get_executor(), body));
      },
      asio::detached);
  io_.poll();
  // Destroying the pool destroys the queued work. That must still produce an answer, or the
  // coroutine would wait for ever; the run below delivers it.
  stopped.reset();
  io_.restart();
  io_.run();
  EXPECT_FALSE(ran);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  expect_internal(result->error());
}

TEST_F(DatabaseWork, AnswerDroppedOnItsWayStillReachesTheCaller) {
  // The body stops its own pool: the work ran, but no thread is left to hand its answer over.
  std::optional<asio::thread_pool> stopping(std::in_place, 1);
  std::optional<std::expected<int, StorageError>> result;
  asio::co_spawn(
      io_,
      [&]() -> asio::awaitable<void> {
        auto body = [&stopping](Connection& c) -> std::expected<int, StorageError> {
          // Stopping a pool does not interrupt a running handler, so the body goes on to its
          // insert, but whatever is queued on the pool afterwards is not run.
          stopping->stop();
          if (auto done = execute_statement(c, "INSERT INTO workspaces VALUES ('kept', 'n', 't', 't')"); !done) {
            return std::unexpected(done.error());
          }
          return 7;
        };
        result.emplace(co_await run_database_work(*db_, stopping->get_executor(), body));
      },
      asio::detached);
  io_.poll();
  // The join lets the body finish, and the reset then destroys whatever was left in the pool. The
  // answer has to survive both.
  stopping->join();
  stopping.reset();
  io_.restart();
  io_.run_for(std::chrono::seconds(10));  // a lost answer would leave the caller waiting
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << result->error().cause;
  EXPECT_EQ(**result, 7);
  EXPECT_EQ(query_rows(path_, "SELECT id FROM workspaces"), std::vector<std::string>{"kept"});
}

TEST_F(DatabaseWork, BodiesRunOneAtATime) {
  // More threads than the fixture's two, so that bodies would really overlap if nothing kept them
  // apart.
  asio::thread_pool wide(8);
  ASSERT_TRUE(await([](Connection& c) { return execute_statement(c, "CREATE TABLE counter (n INTEGER)"); }));
  ASSERT_TRUE(await([](Connection& c) { return execute_statement(c, "INSERT INTO counter VALUES (0)"); }));
  constexpr int kCalls = 64;
  // A plain int will do: the coroutines resume on the one thread that runs the I/O context.
  int finished = 0;
  for (int call = 0; call < kCalls; ++call) {
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          // Read, then write what was read plus one: only exclusive use of the connection keeps
          // every increment.
          auto increment = [](Connection& c) {
            auto n = query_one_row(c, "SELECT n FROM counter", {}, [](const Row& row) { return row.int64(0); });
            if (!n) return std::expected<std::int64_t, StorageError>(std::unexpected(n.error()));
            // Giving up the thread between read and write makes an overlap likelier. If two bodies
            // both read 5, both would write 6 and one increment would be lost.
            std::this_thread::yield();
            return execute_statement(c, "UPDATE counter SET n=?", {*n + 1});
          };
          auto done = co_await run_database_work(*db_, wide.get_executor(), increment);
          if (done) ++finished;
        },
        asio::detached);
  }
  // The two awaits above left the context stopped; without this, run() would return with the 64
  // coroutines still unstarted.
  io_.restart();
  io_.run();
  EXPECT_EQ(finished, kCalls);
  EXPECT_EQ(query_rows(path_, "SELECT n FROM counter"), std::vector<std::string>{std::to_string(kCalls)});
}

TEST_F(DatabaseWork, EveryCallerResumesOnItsOwnEventLoop) {
  // Callers on two loops at once, each loop on its own thread: every answer reaches the loop that
  // awaits it, exactly once, however the pool's answers interleave.
  constexpr int kCallsPerLoop = 300;
  asio::thread_pool wide(4);
  asio::io_context loops[2];
  std::thread::id loop_threads[2];
  std::atomic<int> resumed[2] = {0, 0};
  std::atomic<int> misplaced = 0;
  for (int loop = 0; loop < 2; ++loop) {
    for (int call = 0; call < kCallsPerLoop; ++call) {
      // This only queues the coroutine. Neither loop runs yet, so no body reaches the pool before
      // the threads below start.
      asio::co_spawn(
          loops[loop],
          [&, loop]() -> asio::awaitable<void> {
            auto one = [](Connection& c) { return query_one_row(c, "SELECT 1", {}, [](const Row& row) { return row.int64(0); }); };
            auto answer = co_await run_database_work(*db_, wide.get_executor(), one);
            // The comparison is made after the wait, so it looks at the thread on which the
            // coroutine was resumed.
            if (std::this_thread::get_id() != loop_threads[loop]) ++misplaced;
            if (answer && *answer == 1) ++resumed[loop];
          },
          asio::detached);
    }
  }
  std::vector<std::thread> runners;
  std::promise<void> both_known;
  std::shared_future<void> known = both_known.get_future().share();
  std::atomic<int> started = 0;
  for (int loop = 0; loop < 2; ++loop) {
    runners.emplace_back([&, loop] {
      loop_threads[loop] = std::this_thread::get_id();
      // The increment gives 2 to just one of the threads, so the promise is set once.
      if (++started == 2) both_known.set_value();
      // Both ids are written before either loop runs, so the coroutines can read loop_threads
      // without a lock.
      known.wait();
      loops[loop].run();
    });
  }
  for (auto& runner : runners) runner.join();
  wide.join();  // a pool thread may still be returning from its last hand-over to a loop
  // Fewer than 300 would mean that an answer was lost or failed, more that a coroutine was resumed
  // twice.
  EXPECT_EQ(resumed[0], kCallsPerLoop);
  EXPECT_EQ(resumed[1], kCallsPerLoop);
  EXPECT_EQ(misplaced, 0);
}

}  // namespace
}  // namespace qw::db
