#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"

namespace qw::api {

// GET /api/health: checks that the database answers "SELECT 1" (on the blocking pool), then
// answers 200 {"api_version":2,"database":"ready","default_model":…,"provider_configured":…,
// "service":"quillweave"}. A database failure answers 500 "internal_error". The model service's
// key is looked up on every call.
boost::asio::awaitable<http::HandlerResult> get_health(app::AppState state,
                                                       db::BlockingExecutor blocking);

}  // namespace qw::api
