#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/message.h"
#include "http/router.h"

namespace qw::main {

// Logs each request under the request-trace target: "started processing request" and "finished
// processing request" (latency, status) at debug level, and "response failed" at error level for
// an answer of status 500 or above or a failure of `next`, which is then passed on. No header is
// ever logged.
boost::asio::awaitable<http::Response> trace_request(http::Request request,
                                                     const http::RouteHandler& next);

}  // namespace qw::main
