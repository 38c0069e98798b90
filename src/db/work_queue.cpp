#include "db/work_queue.h"

namespace qw::db {

// No lingering once the queue is empty: a thread that spins for work that may come keeps a
// processor busy with nothing, and under load the next push finds the thread still draining anyway.
void WorkQueue::Drain::operator()() {
  auto state = std::move(state_);
  for (;;) {
    Item* next = nullptr;
    {
      std::lock_guard lock(state->mutex);
      next = state->first;
      if (next == nullptr) {
        state->draining = false;
        return;
      }
      state->first = next->next_;
      if (state->first == nullptr) state->last = nullptr;
    }
    next->run();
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
