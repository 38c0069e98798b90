#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "app/run_task_list.h"
#include "db/database_work.h"
#include "provider/live_run_entry.h"
#include "provider/live_state.h"
#include "records/context.h"
#include "records/run.h"
#include "records/workspace.h"

namespace qw::runs {

// Everything one run's task owns, moved into it when it is spawned.
struct RunTaskInput {
  records::Context context;
  records::Run run;  // as inserted: status queued
  std::string key;   // empty without a configured key variable
  std::vector<records::Asset> images;  // one per visual input of the context, in order
  app::AppState state;
  db::BlockingExecutor blocking;
  provider::LiveStateSender live;
  provider::CancelToken cancel;
  std::uint32_t max_output_tokens = 0;
};

// The one task of a run: marks it running, races the server's shutdown, the run's cancel and the
// model-service call (in that order of precedence whenever it wakes), stores the outcome with its
// result rows, publishes the final state, takes the run out of the registry and logs its end. Its
// final statuses: interrupted (shutdown), cancelled, failed (the call's message, or a store that
// failed), succeeded. Never fails by itself; an exception is a fault of the program.
boost::asio::awaitable<void> run_task(RunTaskInput input);

// Spawns run_task on `executor`; the handle completes when the task ends, with the fault of an
// abnormal end.
app::RunTaskHandle spawn_run_task(boost::asio::any_io_executor executor, RunTaskInput input);

}  // namespace qw::runs
