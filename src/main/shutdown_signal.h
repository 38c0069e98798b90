#pragma once

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/shutdown_token.h"

namespace qw::main {

// The console's stop signals: SIGINT and SIGTERM (Ctrl+C and Ctrl+Break here). Registration
// happens on construction, before the server announces itself, so a signal sent as soon as the
// start line shows is already caught.
class ShutdownSignal {
 public:
  // If a handler cannot be installed, the failure goes to standard error and `wait` completes at
  // once without cancelling the token: the server still stops gracefully, but runs are left to
  // finish on their own.
  ShutdownSignal(boost::asio::any_io_executor executor, app::ShutdownToken token);
  ~ShutdownSignal();

  // Completes on the first signal, after cancelling the token. The handlers are then removed, so a
  // second signal ends the process at once. Call once.
  boost::asio::awaitable<void> wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::main
