#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "http/api_error_response.h"

namespace qw::api {

// GET /api/models: 200 with {"default_model","models"}: the allowed models that the model service
// lists, cached for `models_cache_seconds`; 503 "provider_not_configured" or 502 "provider_error"
// when the list cannot be had.
boost::asio::awaitable<http::HandlerResult> get_models(app::AppState state);

}  // namespace qw::api
