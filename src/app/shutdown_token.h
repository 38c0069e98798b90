#pragma once

#include <memory>

#include "app/signal_event.h"

namespace qw::app {

// Cancelled once, by the console's stop signal; run tasks watch it. Copies share one state.
class ShutdownToken {
 public:
  ShutdownToken() : event_(std::make_shared<SignalEvent>()) {}

  void cancel() { event_->set(); }
  bool is_cancelled() const { return event_->is_set(); }
  // Completes once the token is cancelled (at once if it already is); a wait whose coroutine is
  // cancelled throws operation_aborted.
  boost::asio::awaitable<void> cancelled() const { return event_->wait(); }

 private:
  std::shared_ptr<SignalEvent> event_;
};

}  // namespace qw::app
