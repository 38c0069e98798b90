#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace qw::db {

// Work run in arrival order by one pool thread at a time. While that thread works through the
// queue, and for a short while after it emptied it, new work joins it without waking another
// thread: for short work that is serialised anyway, a thread per item would spend its time waking
// up and handing a lock over. Thread-safe.
// Copies share one queue.
//
// The queue links its items in place and never allocates, owns or frees one: what an item holds is
// freed where the item decides (the database work is freed on the thread that made it).
class WorkQueue {
 public:
  // One piece of queued work. The queue calls exactly one of run() or abandon() on it, once; from
  // then on the queue no longer touches it.
  class Item {
   public:
    // Does the work. Must not throw: the thread working through the queue has nowhere to send it.
    virtual void run() noexcept = 0;
    // The pool dropped the queue's thread before the item ran.
    virtual void abandon() noexcept = 0;

   protected:
    Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    virtual ~Item() = default;

   private:
    friend class WorkQueue;
    Item* next_ = nullptr;  // guarded by the queue's mutex while queued
  };

  WorkQueue() : state_(std::make_shared<State>()) {}

  // Queues `item`; when no thread is working through the queue, `post` (a callable taking a
  // callable) must hand one to the pool. If the pool drops that callable unrun, everything still
  // queued is abandoned. REQUIRES: `item` is not queued already.
  template <class Post>
  void push(Item& item, Post post) const {
    {
      std::lock_guard lock(state_->mutex);
      item.next_ = nullptr;
      if (state_->last == nullptr) {
        state_->first = &item;
      } else {
        state_->last->next_ = &item;
      }
      state_->last = &item;
      state_->pushes.store(state_->pushes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
      if (state_->draining) return;
      state_->draining = true;
    }
    post(Drain(state_));
  }

 private:
  struct State {
    std::mutex mutex;
    Item* first = nullptr;  // guarded by mutex
    Item* last = nullptr;   // guarded by mutex
    bool draining = false;  // guarded by mutex: a Drain is posted or running
    // Written under mutex; read without it by a draining thread watching an empty queue.
    std::atomic<std::uint64_t> pushes = 0;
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
