#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qw::db {

// Callables run in arrival order by one pool thread at a time. While that thread works through
// the queue, new work joins it without waking another thread: for short work that is serialised
// anyway, a thread per item would spend its time waking up and handing a lock over. Thread-safe.
// Copies share one queue.
class WorkQueue {
 public:
  using Work = std::move_only_function<void()>;

  WorkQueue() : state_(std::make_shared<State>()) {}

  // Queues `work`; when no thread is working through the queue, `post` (a callable taking a
  // callable) must hand one to the pool. If the pool drops that callable unrun, everything still
  // queued is destroyed unrun, so work must answer its caller from its destructor.
  template <class Post>
  void push(Work work, Post post) const {
    {
      std::lock_guard lock(state_->mutex);
      state_->waiting.push_back(std::move(work));
      if (state_->draining) return;
      state_->draining = true;
    }
    post(Drain(state_));
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<Work> waiting;  // guarded by mutex
    bool draining = false;     // guarded by mutex: a Drain is posted or running
  };

  // Works through the queue until it is empty, on the pool thread that runs it.
  class Drain {
   public:
    explicit Drain(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Drain(Drain&&) noexcept = default;
    Drain& operator=(Drain&&) = delete;
    ~Drain();
    void operator()();

   private:
    std::shared_ptr<State> state_;  // null once run or moved from
  };

  std::shared_ptr<State> state_;
};

}  // namespace qw::db
