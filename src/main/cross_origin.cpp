/*
 * Answers preflights in full and adds headers to answers made elsewhere; both go through
 * add_cross_origin_headers, so the origin test stands in one place.
 */
#include "main/cross_origin.h"

#include <string>

namespace qw::main {

namespace {

constexpr std::string_view kAllowMethods = "GET,POST,PUT,PATCH,DELETE";
constexpr std::string_view kAllowHeaders = "content-type";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

}  // namespace

std::optional<http::Response> answer_preflight(const AllowedOrigins& origins, const http::Request& request) {
  if (request.method != "OPTIONS") return std::nullopt;
  http::Response preflight = http::empty_response(200);
  add_cross_origin_headers(origins, request.headers.get("origin"), preflight);
  preflight.headers.add("access-control-allow-methods", std::string(kAllowMethods));
  preflight.headers.add("access-control-allow-headers", std::string(kAllowHeaders));
  return preflight;
}

void add_cross_origin_headers(const AllowedOrigins& origins, std::optional<std::string_view> origin,
                              http::Response& response) {
  if (origin && origins.contains(*origin)) {
    // Names the request's own origin, not the configured list.
    response.headers.set("access-control-allow-origin", std::string(*origin));
  }
  // Sent without a match too: a cache must not give a listed origin an answer stored without the
  // allow header.
  response.headers.add("vary", std::string(kVary));
}

}  // namespace qw::main
