#include "app/signal_event.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/this_coro.hpp>

namespace qw::app {

void SignalEvent::set() {
  std::vector<Waiter> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    to_wake.swap(waiters_);
  }
  for (Waiter& waiter : to_wake) waiter();
}

bool SignalEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void SignalEvent::add_waiter(Waiter waiter) {
  {
    std::lock_guard lock(mutex_);
    if (!set_) {
      waiters_.push_back(std::move(waiter));
      return;
    }
  }
  waiter();
}

boost::asio::awaitable<void> SignalEvent::wait() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      [this, executor](auto handler) {
        // The handler is moved into a shared box because std::function needs a copyable target.
        auto box = std::make_shared<decltype(handler)>(std::move(handler));
        add_waiter([box, executor] { boost::asio::post(executor, [box] { (*box)(); }); });
      },
      boost::asio::use_awaitable);
}

}  // namespace qw::app
