#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "error/api_error.h"
#include "http/message.h"
#include "http/router.h"

namespace qw::main {

// The refusal the origin guard gives this request, or none when it may pass:
// - an "Origin" header (the first, when repeated) with a byte outside tab and 0x20 to 0x7E:
//   422 "invalid_input" "Origin 请求头无效";
// - an "Origin" not equal, byte for byte, to an entry of `allowed_origins`: 403 "origin_forbidden";
// - when the configured host is a loopback address or "localhost": a "Host" header that names
//   anything but localhost, 127.0.0.1 or [::1] (any port), also 403 "origin_forbidden". Without
//   this a page that points its own host name at 127.0.0.1 could read every workspace, since its
//   requests carry no Origin. A request without "Host" cannot come from such a page and passes.
std::optional<error::ApiError> check_origin(const app::Config& config, const http::Request& request);

// The outermost layer: answers the refusal of check_origin as the error body, or passes the
// unchanged request to `next` and answers what it answers.
boost::asio::awaitable<http::Response> origin_guard(app::AppState state, http::Request request,
                                                    const http::RouteHandler& next);

}  // namespace qw::main
