#pragma once

#include <expected>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "error/api_error.h"
#include "records/run.h"

// What the run routes and the event stream send of a run: its live state while it has a registry
// entry, its stored row otherwise, with the answer repair applied to the copy.
namespace qw::runs {

// The copy sent to clients: a succeeded run with a canvas proposal has its answer's math
// backslashes repaired; every other run is returned as it is. The stored run never changes.
records::Run repaired_for_output(records::Run run);

// The run's present state, repaired: the live copy when it has an entry (no storage is touched),
// else the stored row (errors as get_run_blocking). Writes nothing.
boost::asio::awaitable<std::expected<records::Run, error::ApiError>> current_run(app::AppState state,
                                                                                 db::BlockingExecutor blocking,
                                                                                 std::string run_id);

// The workspace's runs, newest first, each live one replaced at its place by its live copy, all
// repaired; 404 for a workspace that is not stored. Writes nothing.
boost::asio::awaitable<std::expected<std::vector<records::Run>, error::ApiError>> list_current_runs(
    app::AppState state, db::BlockingExecutor blocking, std::string workspace_id);

}  // namespace qw::runs
