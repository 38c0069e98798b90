/*
 * Checks the channel that carries snapshots of a run from senders to receivers, and the cancel
 * token. Each publication raises a sequence number, and follow() records the numbers a receiver
 * wakes to, so the tests can tell which values were skipped, which came last and when the channel
 * closed.
 */
#include "provider/live_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "provider/live_run_entry.h"

namespace qw::provider {
namespace {

records::Run run_with_answer(std::string answer) {
  records::Run run;
  run.id = "r1";
  run.answer = std::move(answer);
  return run;
}

TEST(LiveState, PublicationsRaiseTheSequenceAndCopyTheRun) {
  LiveStateSender sender(run_with_answer(""));
  EXPECT_EQ(sender.current().sequence, 0u);
  records::Run run = run_with_answer("a");
  publish_live_state(sender, run);
  run.answer = "changed after publishing";
  EXPECT_EQ(sender.current().sequence, 1u);
  EXPECT_EQ(sender.current().run.answer, "a");
  publish_live_state(sender, run);
  EXPECT_EQ(sender.current().sequence, 2u);
}

// The receiver's view after each wake, until the channel closes.
boost::asio::awaitable<std::vector<std::uint64_t>> follow(LiveStateReceiver receiver) {
  // changed() gives false once the channel is closed and its last value has been seen, which ends
  // the loop below.
  std::vector<std::uint64_t> seen;
  while (co_await receiver.changed()) seen.push_back(receiver.current().sequence);
  co_return seen;
}

TEST(LiveState, ReadersCoalesceAndSeeTheLastValueBeforeTheClose) {
  // The optional lets the test destroy the sender at a chosen moment.
  std::optional<LiveStateSender> sender(std::in_place, run_with_answer(""));
  LiveStateReceiver receiver = sender->subscribe();
  // Three publications before the reader looks: it sees only the newest.
  for (int i = 0; i < 3; ++i) publish_live_state(*sender, run_with_answer("x"));
  boost::asio::io_context io;
  auto seen = boost::asio::co_spawn(io, follow(std::move(receiver)), boost::asio::use_future);
  io.poll();  // the reader takes the value and waits again
  std::thread publisher([&] {
    publish_live_state(*sender, run_with_answer("y"));
    sender.reset();  // the last sender: the channel closes
  });
  publisher.join();
  io.run();
  std::vector<std::uint64_t> got = seen.get();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), 3u);
  EXPECT_EQ(got.back(), 4u);
  // The reader sees 3 and then 4: the close may reach it together with the last value, but must
  // not hide that value.
  EXPECT_LE(got.size(), 2u);
}

TEST(LiveState, ChannelStaysOpenWhileAnyCopyOfTheSenderLives) {
  boost::asio::io_context io;
  LiveStateSender first(run_with_answer(""));
  std::optional<LiveStateSender> copy(first);
  // The entry holds its own copy of the sender, the one still alive after first is moved away and
  // copy is reset.
  LiveRunEntry entry{first, CancelToken{}};
  auto seen = boost::asio::co_spawn(io, follow(first.subscribe()), boost::asio::use_future);
  {
    LiveStateSender gone = std::move(first);
  }
  copy.reset();
  io.poll();
  EXPECT_NE(seen.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  publish_live_state(entry.sender, run_with_answer("z"));
  entry = LiveRunEntry{LiveStateSender(run_with_answer("")), CancelToken{}};  // drops the last sender
  io.run();
  // Only 1 appears: the starting value, sequence 0, does not wake a receiver.
  EXPECT_EQ(seen.get(), (std::vector<std::uint64_t>{1}));
}

TEST(LiveState, CancelTokenFiresOnce) {
  CancelToken token;
  // Copies share one state, so cancelling token shows through copy, and the second cancel changes
  // nothing.
  CancelToken copy = token;
  EXPECT_FALSE(copy.is_cancelled());
  token.cancel();
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
}

}  // namespace
}  // namespace qw::provider
