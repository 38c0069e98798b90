#include "db/work_queue.h"

namespace qw::db {

// No lingering once the queue is empty: a thread that spins for work that may come keeps a
// processor busy with nothing, and under load the next push finds the thread still draining anyway.
void WorkQueue::Drain::operator()() {
  auto state = std::move(state_);
  for (;;) {
    Work next;
    {
      std::lock_guard lock(state->mutex);
      if (state->waiting.empty()) {
        state->draining = false;
        return;
      }
      next = std::move(state->waiting.front());
      state->waiting.pop_front();
    }
    next();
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
