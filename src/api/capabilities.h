#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "http/api_error_response.h"
#include "json/value.h"

namespace qw::api {

// The features this back-end offers and the input limits the configuration sets.
json::Value capabilities_answer(const app::Config& config);

// GET /api/capabilities: 200 with capabilities_answer. Never fails.
boost::asio::awaitable<http::HandlerResult> get_capabilities(app::AppState state);

}  // namespace qw::api
