#pragma once

#include <optional>
#include <string_view>

#include "http/message.h"
#include "main/allowed_origins.h"

namespace qw::main {

// The cross-origin rules, in two steps around the routing.
//
// Every OPTIONS request is a preflight, answered here: 200, an empty body, the allowed methods and
// headers, and the headers of add_cross_origin_headers. None for any other method, which goes on
// to the routes.
std::optional<http::Response> answer_preflight(const AllowedOrigins& origins, const http::Request& request);

// Gives the answer Access-Control-Allow-Origin when `origin` (the request's Origin header, if it
// had one) is listed, and a Vary header.
void add_cross_origin_headers(const AllowedOrigins& origins, std::optional<std::string_view> origin,
                              http::Response& response);

}  // namespace qw::main
