#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "error/api_error.h"
#include "records/run.h"
#include "records/run_input.h"

namespace qw::runs {

// Starts one run on a stored context: checks the key, the model and the output length against
// the configuration, then, in one piece of database work without a transaction, the context (404,
// 422 "上下文属于其他工作区", 409 stale, the character budget, vision, the image budget) and inserts
// the run as queued. Then registers it, spawns its task on the calling coroutine's executor and
// keeps the task's handle. Gives the run as inserted; every failure leaves nothing behind.
boost::asio::awaitable<std::expected<records::Run, error::ApiError>> start_run(app::AppState state,
                                                                               db::BlockingExecutor blocking,
                                                                               std::string workspace_id,
                                                                               records::RunInput input);

}  // namespace qw::runs
