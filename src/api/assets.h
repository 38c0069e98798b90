#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// GET /assets/{id}: 200 with the stored bytes, the stored media type as content-type byte for
// byte, "x-content-type-options: nosniff" and a sandboxing content-security-policy, so that a
// user's file can neither be sniffed into another type nor run scripts. Any asset of the database
// is served, temporary or not. A media type that is no valid header value is a logged 500.
boost::asio::awaitable<http::HandlerResult> serve_asset(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request);

}  // namespace qw::api
