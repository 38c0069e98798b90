#include "main/cross_origin.h"

namespace qw::main {

namespace {

constexpr std::string_view kAllowMethods = "GET,POST,PUT,PATCH,DELETE";
constexpr std::string_view kAllowHeaders = "content-type";
constexpr std::string_view kVary = "origin, access-control-request-method, access-control-request-headers";

void add_origin_headers(const AllowedOrigins& origins, const http::Request& request,
                        http::Response& response) {
  if (auto origin = request.headers.get("origin"); origin && origins.contains(*origin)) {
    response.headers.set("access-control-allow-origin", std::string(*origin));
  }
  response.headers.add("vary", std::string(kVary));
}

}  // namespace

boost::asio::awaitable<http::Response> cross_origin(const AllowedOrigins& origins,
                                                    http::Request request,
                                                    const http::RouteHandler& next) {
  if (request.method == "OPTIONS") {
    http::Response preflight = http::empty_response(200);
    add_origin_headers(origins, request, preflight);
    preflight.headers.add("access-control-allow-methods", std::string(kAllowMethods));
    preflight.headers.add("access-control-allow-headers", std::string(kAllowHeaders));
    co_return preflight;
  }
  // The request moves on; keep what the answer's headers depend on.
  http::Request head;
  if (auto origin = request.headers.get("origin")) head.headers.add("origin", std::string(*origin));
  http::Response response = co_await next(std::move(request));
  add_origin_headers(origins, head, response);
  co_return response;
}

}  // namespace qw::main
