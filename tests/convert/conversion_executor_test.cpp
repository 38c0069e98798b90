#include "convert/conversion_executor.h"

#include <gtest/gtest.h>

#include <future>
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
  for (int i = 0; i < 8; ++i) {
    std::packaged_task<void()> task([released] { released.wait(); });
    slow.push_back(task.get_future());
    boost::asio::post(conversions.executor(), std::move(task));
  }
  std::packaged_task<int()> work([] { return 7; });
  std::future<int> database_work = work.get_future();
  boost::asio::post(database_pool, std::move(work));
  ASSERT_EQ(database_work.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(database_work.get(), 7);
  release.set_value();
  for (auto& s : slow) s.get();
  database_pool.join();
}

TEST(ConversionExecutor, ResultAndFailedTask) {
  ConversionExecutor conversions(1);
  boost::asio::io_context io;
  std::optional<std::expected<int, error::ApiError>> result;
  std::optional<std::expected<int, error::ApiError>> thrown;
  auto run = [&]() -> boost::asio::awaitable<void> {
    result = co_await run_conversion(conversions, [] { return 41 + 1; });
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

}  // namespace
}  // namespace qw::convert
