#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/shutdown_token.h"

namespace qw::main {

// Completes on the first SIGINT or SIGTERM (the console's Ctrl+C and Ctrl+Break here), after
// cancelling `token`. The handlers are then removed, so a second signal ends the process at once.
// If a handler cannot be installed, the failure goes to standard error and this completes without
// cancelling the token: the server still stops gracefully, but runs are left to finish.
boost::asio::awaitable<void> shutdown_signal(app::ShutdownToken token);

}  // namespace qw::main
