#pragma once

#include "app/shutdown_token.h"
#include "provider/live_state.h"

namespace qw::provider {

// A run's own cancellation: the same kind of token as the shutdown token. Copies share one state;
// firing it from any thread, any number of times, has the effect of once.
using CancelToken = app::ShutdownToken;

// What the live run registry keeps under an unfinished run's id: its copies of the run's live
// state sender and cancel token (the run task holds its own).
struct LiveRunEntry {
  LiveStateSender sender;
  CancelToken cancel;
};

}  // namespace qw::provider
