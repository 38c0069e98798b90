#pragma once

#include <optional>

#include "app/config.h"
#include "error/api_error.h"
#include "http/message.h"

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

}  // namespace qw::main
