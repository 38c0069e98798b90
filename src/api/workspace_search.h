#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// GET /workspaces/{id}/search?q=…&limit=…: 200, a JSON array of the best matches (at most `limit`,
// 20 when absent). A `q` that is blank once White_Space is trimmed answers [] without touching the
// database, even for an unknown workspace; otherwise an unknown workspace is 404.
boost::asio::awaitable<http::HandlerResult> search_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request);

}  // namespace qw::api
