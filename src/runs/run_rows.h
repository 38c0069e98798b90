#pragma once

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "error/api_error.h"
#include "records/run.h"

// Single statements on a run's row, each one piece of database work on the blocking pool.
namespace qw::runs {

// The stored run; 404 "not_found" ("未找到记录") without a row, 500 for a storage failure.
boost::asio::awaitable<std::expected<records::Run, error::ApiError>> get_run_blocking(app::AppState state,
                                                                                      db::BlockingExecutor blocking,
                                                                                      std::string run_id);

// update_run of the record as given, one statement, no transaction; failures as 500.
boost::asio::awaitable<std::expected<void, error::ApiError>> update_run_blocking(app::AppState state,
                                                                                 db::BlockingExecutor blocking,
                                                                                 records::Run run);

}  // namespace qw::runs
