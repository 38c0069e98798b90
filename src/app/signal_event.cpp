/*
 * Lets coroutines wait for a flag that is set once and never cleared. `wait` wraps its completion
 * handler in a callback and registers it under a ticket; `set` and cancellation compete to take
 * that entry from the list under the mutex, and the winner posts the completion to the waiting
 * coroutine's executor.
 */
#include "app/signal_event.h"

#include <algorithm>
#include <optional>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

namespace qw::app {

void SignalEvent::set() {
  std::vector<std::pair<std::uint64_t, Waiter>> to_wake;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    to_wake.swap(waiters_);
  }
  // Runs with the mutex released, so a waiter that calls back into the event cannot deadlock.
  for (auto& [ticket, waiter] : to_wake) waiter();
}

bool SignalEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

std::uint64_t SignalEvent::add_waiter(Waiter waiter) {
  {
    std::lock_guard lock(mutex_);
    if (!set_) {
      // The increment comes first, so tickets start at 1 and 0 stays free to mean "already run".
      waiters_.emplace_back(++last_ticket_, std::move(waiter));
      return last_ticket_;
    }
  }
  waiter();
  return 0;
}

bool SignalEvent::remove_waiter(std::uint64_t ticket) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(waiters_.begin(), waiters_.end(), [ticket](const auto& w) { return w.first == ticket; });
  if (found == waiters_.end()) return false;
  waiters_.erase(found);
  return true;
}

boost::asio::awaitable<void> SignalEvent::wait() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(boost::system::error_code)>(
      [this, executor](auto handler) {
        using Handler = decltype(handler);
        // Must be read before `handler` is moved into the box below.
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        // Whoever takes the waiter out of the list (set or the cancellation) completes it, once.
        // The handler sits in a shared box because std::function needs a copyable target.
        auto box = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto complete = [box, executor](boost::system::error_code ec) {
          boost::asio::post(executor, [box, ec] {
            Handler done = std::move(**box);
            box->reset();
            // Drops the slot's lambda, which holds `this`, before the coroutine resumes and may
            // let the event go.
            boost::asio::get_associated_cancellation_slot(done).clear();
            std::move(done)(ec);
          });
        };
        std::uint64_t ticket = add_waiter([complete] { complete({}); });
        if (ticket != 0 && slot.is_connected()) {
          slot.assign([this, ticket, complete](boost::asio::cancellation_type) {
            // False means `set` took the waiter first and its completion stands.
            if (remove_waiter(ticket)) complete(boost::asio::error::operation_aborted);
          });
        }
      },
      boost::asio::use_awaitable);
}

}  // namespace qw::app
