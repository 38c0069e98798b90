#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace qw::provider {

// A wake-up that any thread may give and one coroutine awaits. Wakes given while nobody waits are
// kept, and several of them count as one: a waiter always re-checks the state it waits on.
class WakeSignal {
 public:
  explicit WakeSignal(boost::asio::any_io_executor executor);
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  // Thread-safe; never blocks.
  void wake();
  // Completes after a wake (true), or when the waiting coroutine is cancelled (false).
  boost::asio::awaitable<bool> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::provider
