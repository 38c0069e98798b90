#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qw::app {

// A one-shot event that any number of coroutines on any threads can await. `set` is idempotent and
// wakes every waiter on its own executor; a wait after `set` completes at once.
class SignalEvent {
 public:
  void set();
  bool is_set() const;

  // Completes once the event is set. A wait whose coroutine is cancelled (for example the losing
  // side of an `||` race) stops waiting and throws operation_aborted.
  // REQUIRES: the event outlives the wait.
  boost::asio::awaitable<void> wait();

 private:
  using Waiter = std::function<void()>;
  // Gives the waiter's ticket, or 0 when the event was already set and the waiter has run.
  std::uint64_t add_waiter(Waiter waiter);
  // True when the waiter was still registered (and now is not): its caller completes it instead.
  bool remove_waiter(std::uint64_t ticket);

  mutable std::mutex mutex_;
  bool set_ = false;
  std::uint64_t last_ticket_ = 0;
  std::vector<std::pair<std::uint64_t, Waiter>> waiters_;
};

}  // namespace qw::app
