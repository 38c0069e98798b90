#include "db/work_queue.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace qw::db {
namespace {

using Clock = std::chrono::steady_clock;

// How long the thread that emptied the queue keeps watching it before it lets go. Under steady load
// the next item comes within microseconds, and finding the thread still there spares that item a
// pool wake-up (a system call for its pusher, a scheduling delay for the item and for everything
// queued behind it); once the load stops, the thread is gone after this short while. Under a load
// of small requests gaps of a few tens of microseconds are common, so a shorter watch let go of
// the queue more than a thousand times a second, and those wake-ups made the slowest percent of
// the answers.
constexpr auto kWatchAfterEmpty = std::chrono::microseconds(100);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

}  // namespace

void WorkQueue::Drain::operator()() {
  auto state = std::move(state_);
  bool watching = false;
  Clock::time_point emptied;
  for (;;) {
    Item* next = nullptr;
    std::uint64_t pushes = 0;
    {
      std::lock_guard lock(state->mutex);
      next = state->first;
      if (next != nullptr) {
        state->first = next->next_;
        if (state->first == nullptr) state->last = nullptr;
      } else {
        const auto now = Clock::now();
        if (!watching) {
          watching = true;
          emptied = now;
        }
        if (now - emptied >= kWatchAfterEmpty) {
          state->draining = false;
          return;
        }
        pushes = state->pushes.load(std::memory_order_relaxed);
      }
    }
    if (next != nullptr) {
      watching = false;
      next->run();
      continue;
    }
    // Watched without the lock, so that pushers never wait for the watcher.
    while (state->pushes.load(std::memory_order_relaxed) == pushes && Clock::now() - emptied < kWatchAfterEmpty) {
      relax();
    }
  }
}

WorkQueue::Drain::~Drain() {
  if (!state_) return;
  // Dropped by the pool without running: nothing would ever run what waits.
  Item* abandoned = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    abandoned = std::exchange(state_->first, nullptr);
    state_->last = nullptr;
    state_->draining = false;
  }
  while (abandoned != nullptr) {
    Item* next = abandoned->next_;
    abandoned->abandon();
    abandoned = next;
  }
}

}  // namespace qw::db
