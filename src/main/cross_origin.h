#pragma once

#include <boost/asio/awaitable.hpp>

#include "http/message.h"
#include "http/router.h"
#include "main/allowed_origins.h"

namespace qw::main {

// The cross-origin rules. Every OPTIONS request is a preflight and is answered here (200, empty
// body, the allowed methods and headers); any other request goes to `next`. Both kinds of answer
// get Access-Control-Allow-Origin when the request's Origin is listed, and a Vary header.
boost::asio::awaitable<http::Response> cross_origin(const AllowedOrigins& origins,
                                                    http::Request request,
                                                    const http::RouteHandler& next);

}  // namespace qw::main
