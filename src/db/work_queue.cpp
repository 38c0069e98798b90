#include "db/work_queue.h"

#include <chrono>

namespace qw::db {
namespace {

// How long a thread that emptied the queue keeps looking for more before it leaves: work that
// arrives within it starts at once instead of waiting for a sleeping thread to be woken.
constexpr auto kLinger = std::chrono::microseconds(50);

void pause_briefly() {
  for (int spin = 0; spin < 64; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
}

}  // namespace

void WorkQueue::Drain::operator()() {
  auto state = std::move(state_);
  auto idle_since = std::chrono::steady_clock::now();
  for (;;) {
    Work next;
    {
      std::lock_guard lock(state->mutex);
      if (!state->waiting.empty()) {
        next = std::move(state->waiting.front());
        state->waiting.pop_front();
      } else if (std::chrono::steady_clock::now() - idle_since > kLinger) {
        state->draining = false;
        return;
      }
    }
    if (next) {
      next();
      idle_since = std::chrono::steady_clock::now();
    } else {
      pause_briefly();
    }
  }
}

WorkQueue::Drain::~Drain() {
  if (!state_) return;
  // Dropped by the pool without running: nothing would ever run what waits.
  std::deque<Work> abandoned;
  std::lock_guard lock(state_->mutex);
  abandoned.swap(state_->waiting);
  state_->draining = false;
}

}  // namespace qw::db
