/*
 * Checks that draining a RunTaskList waits for its tasks in the order they were appended and stops
 * at the first failure. A handle may be finished after it was appended, and the list still sees
 * it.
 */
#include "app/run_task_list.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace qw::app {
namespace {

std::expected<void, std::string> drain_now(RunTaskList& list) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, list.drain(), boost::asio::use_future);
  io.run();
  return done.get();
}

// Tasks are counted from 1, so the failed second one is "run task 2".
TEST(RunTaskList, DrainStopsAtTheFirstTaskThatEndedAbnormally) {
  RunTaskList list;
  RunTaskHandle finished, failed, never_awaited;
  finished.finish(std::nullopt);
  failed.finish("boom");
  list.append(finished);
  list.append(failed);
  list.append(never_awaited);  // still running: the drain must not wait for it
  auto drained = drain_now(list);
  ASSERT_FALSE(drained);
  EXPECT_EQ(drained.error(), "run task 2 failed: boom");
  EXPECT_TRUE(drain_now(list));  // the list was emptied
}

TEST(RunTaskList, DrainWaitsForTasksInSpawnOrder) {
  boost::asio::io_context io;
  RunTaskList list;
  RunTaskHandle first, second;
  list.append(first);
  list.append(second);
  second.finish(std::nullopt);
  auto done = boost::asio::co_spawn(io, list.drain(), boost::asio::use_future);
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still waiting on the first
  first.finish(std::nullopt);
  // A context that has run out of work stays stopped, and run() would return at once without this
  // call.
  io.restart();
  io.run();
  EXPECT_TRUE(done.get());
}

}  // namespace
}  // namespace qw::app
