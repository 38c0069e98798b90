/*
 * Tests that conversions run on threads of their own and that run_conversion brings a result or a
 * failure back to the awaiting coroutine. The first test posts plain tasks to the executor, while
 * the others drive a coroutine on an io_context and look at the outcome once run() has returned.
 */
#include "convert/conversion_executor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <memory>
#include <stdexcept>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace qw::convert {
namespace {

TEST(ConversionExecutor, SlowConversionsLeaveTheDatabasePoolFree) {
  ConversionExecutor conversions(2);
  boost::asio::thread_pool database_pool(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Eight conversions that hold every conversion thread until released.
  std::vector<std::future<void>> slow;
  // With two conversion threads, two of these tasks block and six wait in the queue.
  for (int i = 0; i < 8; ++i) {
    std::packaged_task<void()> task([released] { released.wait(); });
    slow.push_back(task.get_future());
    boost::asio::post(conversions.executor(), std::move(task));
  }
  std::packaged_task<int()> work([] { return 7; });
  std::future<int> database_work = work.get_future();
  boost::asio::post(database_pool, std::move(work));
  // The time limit turns a pool blocked by the conversions into a failed test instead of a hang.
  ASSERT_EQ(database_work.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(database_work.get(), 7);
  release.set_value();
  for (auto& s : slow) s.get();
  database_pool.join();
}

TEST(ConversionExecutor, ResultAndFailedTask) {
  ConversionExecutor conversions(1);
  boost::asio::io_context io;
  // The outer optional tells a coroutine that never got this far from one that received a value or
  // an error.
  std::optional<std::expected<int, error::ApiError>> result;
  std::optional<std::expected<int, error::ApiError>> thrown;
  auto run = [&]() -> boost::asio::awaitable<void> {
    result = co_await run_conversion(conversions, [] { return 41 + 1; });
    // The exception does not reach the coroutine; it arrives as an error value with status 500.
    thrown = co_await run_conversion(conversions, []() -> int { throw std::runtime_error("broken"); });
  };
  boost::asio::co_spawn(io, run(), boost::asio::detached);
  io.run();
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ(**result, 42);
  ASSERT_TRUE(thrown && !thrown->has_value());
  EXPECT_EQ(thrown->error().status, 500);
  EXPECT_EQ(thrown->error().code, "internal_error");
}

// What a conversion owns (its upload) is gone before the hand-back, which runs once whether the
// work answered or threw.
TEST(ConversionExecutor, HandsBackAfterTheWorkAndWhatItOwnedAreGone) {
  ConversionExecutor conversions(1);
  boost::asio::io_context io;
  // Records the hand-backs made by the time it is destroyed.
  struct Owned {
    std::uint64_t* seen;
    ~Owned() { *seen = util::freed_memory_hand_backs(); }
  };
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "thrown" : "answered");
    std::uint64_t before = util::freed_memory_hand_backs();
    std::uint64_t seen_when_freed = 0;
    // The unique_ptr makes the closure move-only, so there is just one Owned, and its destructor
    // writes the counter once.
    auto work = [owned = std::make_unique<Owned>(&seen_when_freed), throws]() -> int {
      if (throws) throw std::runtime_error("broken");
      return 1;
    };
    // Moving the closure out leaves nothing in the test that could keep the Owned alive past the
    // conversion.
    auto run = [&]() -> boost::asio::awaitable<void> { (void)co_await run_conversion(conversions, std::move(work)); };
    boost::asio::co_spawn(io, run(), boost::asio::detached);
    io.run();
    // An io_context that ran out of work counts as stopped, and without a restart the second
    // round's run() would return at once.
    io.restart();
    // The counter still had its old value when the Owned died and is one higher now, which proves
    // the order.
    EXPECT_EQ(seen_when_freed, before);
    EXPECT_EQ(util::freed_memory_hand_backs(), before + 1);
  }
}

}  // namespace
}  // namespace qw::convert
