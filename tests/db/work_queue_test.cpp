/*
 * Checks that WorkQueue runs its items one at a time on a thread pool and abandons them when the
 * pool drops its work. A push receives the item and a function that posts the queue's drain to a
 * pool. Tracked items count how they ended, and the tests read those counters after joining or
 * destroying the pool.
 */
#include "db/work_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace qw::db {
namespace {

namespace asio = boost::asio;

// Calls `on_run` when run; counts its runs and abandonments.
class Tracked final : public WorkQueue::Item {
 public:
  // The counters are held by reference and must outlive the item. Without on_run the item just
  // counts.
  Tracked(std::atomic<int>& runs, std::atomic<int>& abandoned, std::function<void()> on_run = {})
      : runs_(runs), abandoned_(abandoned), on_run_(std::move(on_run)) {}
  void run() noexcept override {
    if (on_run_) on_run_();
    ++runs_;
  }
  void abandon() noexcept override { ++abandoned_; }

 private:
  std::atomic<int>& runs_;
  std::atomic<int>& abandoned_;
  std::function<void()> on_run_;
};

TEST(WorkQueue, RunsEveryItemOneAtATimeInEachPushersOrder) {
  // Four threads could run items side by side, so the absence of overlap has to come from the
  // queue and not from the pool.
  asio::thread_pool pool(4);
  WorkQueue queue;
  constexpr int kPushers = 8;
  constexpr int kItems = 2000;
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  std::vector<std::vector<int>> seen(kPushers);  // written only by the queue's one running item
  std::atomic<int> done = 0;
  std::atomic<int> abandoned = 0;
  // A deque keeps its elements in place as it grows. The queue is handed references to these
  // items, so their addresses must not change.
  std::vector<std::deque<Tracked>> items(kPushers);
  for (int pusher = 0; pusher < kPushers; ++pusher) {
    for (int item = 0; item < kItems; ++item) {
      items[pusher].emplace_back(done, abandoned, [&, pusher, item] {
        // fetch_add returns the earlier value: anything but 0 means another item was still between
        // its add and its sub.
        if (running.fetch_add(1) != 0) overlapped = true;
        seen[pusher].push_back(item);
        running.fetch_sub(1);
      });
    }
  }
  std::vector<std::thread> pushers;
  for (int pusher = 0; pusher < kPushers; ++pusher) {
    pushers.emplace_back([&, pusher] {
      for (auto& item : items[pusher]) queue.push(item, [&pool](auto drain) { asio::post(pool, std::move(drain)); });
    });
  }
  for (auto& thread : pushers) thread.join();
  pool.join();
  EXPECT_EQ(done, kPushers * kItems);
  EXPECT_EQ(abandoned, 0);
  EXPECT_FALSE(overlapped);
  for (const auto& order : seen) {
    ASSERT_EQ(order.size(), static_cast<std::size_t>(kItems));
    for (int item = 0; item < kItems; ++item) EXPECT_EQ(order[static_cast<std::size_t>(item)], item);
  }
}

TEST(WorkQueue, ADrainThePoolDropsAbandonsEverythingQueuedAndTheNextPushStartsAgain) {
  std::atomic<int> runs = 0;
  std::atomic<int> abandoned = 0;
  WorkQueue queue;
  // Held in an optional so that the test can destroy it. A stopped pool accepts the posted drain
  // but never runs it, and destroying the pool destroys the drain, by which time all three items
  // must be abandoned.
  std::optional<asio::thread_pool> stopped(std::in_place, 1);
  stopped->stop();
  stopped->join();
  auto into_stopped = [&stopped](auto drain) { asio::post(*stopped, std::move(drain)); };
  std::deque<Tracked> dropped;
  for (int item = 0; item < 3; ++item) queue.push(dropped.emplace_back(runs, abandoned), into_stopped);
  stopped.reset();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(abandoned, 3);

  asio::thread_pool live(1);
  Tracked later(runs, abandoned);
  queue.push(later, [&live](auto drain) { asio::post(live, std::move(drain)); });
  // Pushed again after its abandonment: an item may be queued anew once the queue let it go.
  queue.push(dropped.front(), [&live](auto drain) { asio::post(live, std::move(drain)); });
  live.join();
  // The two runs are "later" and the item pushed again; the count of 3 abandonments must not move.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(abandoned, 3);
}

}  // namespace
}  // namespace qw::db
