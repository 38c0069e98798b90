#include "db/work_queue.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace qw::db {
namespace {

namespace asio = boost::asio;

// Counts its run, or its destruction without a run.
class Tracked {
 public:
  Tracked(std::atomic<int>& runs, std::atomic<int>& dropped) : runs_(&runs), dropped_(&dropped) {}
  Tracked(Tracked&& other) noexcept
      : runs_(std::exchange(other.runs_, nullptr)), dropped_(std::exchange(other.dropped_, nullptr)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (dropped_ != nullptr) ++*dropped_;
  }
  void operator()() {
    ++*runs_;
    dropped_ = nullptr;
  }

 private:
  std::atomic<int>* runs_;
  std::atomic<int>* dropped_;
};

TEST(WorkQueue, RunsEveryItemOneAtATimeInEachPushersOrder) {
  asio::thread_pool pool(4);
  WorkQueue queue;
  constexpr int kPushers = 8;
  constexpr int kItems = 2000;
  std::atomic<int> running = 0;
  std::atomic<bool> overlapped = false;
  std::vector<std::vector<int>> seen(kPushers);  // written only by the queue's one running item
  std::atomic<int> done = 0;
  std::vector<std::thread> pushers;
  for (int pusher = 0; pusher < kPushers; ++pusher) {
    pushers.emplace_back([&, pusher] {
      for (int item = 0; item < kItems; ++item) {
        queue.push(
            [&, pusher, item] {
              if (running.fetch_add(1) != 0) overlapped = true;
              seen[pusher].push_back(item);
              running.fetch_sub(1);
              ++done;
            },
            [&pool](auto drain) { asio::post(pool, std::move(drain)); });
      }
    });
  }
  for (auto& thread : pushers) thread.join();
  pool.join();
  EXPECT_EQ(done, kPushers * kItems);
  EXPECT_FALSE(overlapped);
  for (const auto& items : seen) {
    ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
    for (int item = 0; item < kItems; ++item) EXPECT_EQ(items[static_cast<std::size_t>(item)], item);
  }
}

TEST(WorkQueue, ADrainThePoolDropsDestroysEverythingQueuedAndTheNextPushStartsAgain) {
  std::atomic<int> runs = 0;
  std::atomic<int> dropped = 0;
  WorkQueue queue;
  std::optional<asio::thread_pool> stopped(std::in_place, 1);
  stopped->stop();
  stopped->join();
  auto into_stopped = [&stopped](auto drain) { asio::post(*stopped, std::move(drain)); };
  for (int item = 0; item < 3; ++item) queue.push(Tracked(runs, dropped), into_stopped);
  stopped.reset();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(dropped, 3);

  asio::thread_pool live(1);
  queue.push(Tracked(runs, dropped), [&live](auto drain) { asio::post(live, std::move(drain)); });
  live.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(dropped, 3);
}

}  // namespace
}  // namespace qw::db
