#pragma once

#include <functional>
#include <memory>
#include <mutex>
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

  boost::asio::awaitable<void> wait();

 private:
  using Waiter = std::function<void()>;
  void add_waiter(Waiter waiter);

  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<Waiter> waiters_;
};

}  // namespace qw::app
