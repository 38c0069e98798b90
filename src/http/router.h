#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/message.h"

namespace qw::http {

// Takes the request by reference: its owner keeps it until the answer is complete.
using RouteHandler = std::function<boost::asio::awaitable<Response>(Request&&)>;

struct RouteOptions {
  // Replaces the router's general body limit for this one route.
  std::optional<std::uint64_t> body_limit;
};

// A path router. Patterns are "/"-separated segments, each either literal or a parameter:
// "{name}" (percent-decoded text) or "{name:i64}" (a signed 64-bit decimal integer). At each
// segment a literal wins over a parameter; an empty segment never matches a parameter.
// Built once at start-up, then only read, so it may be shared by every connection.
class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Registers `handler` for `method` on `pattern`; a GET route also answers HEAD. Throws
  // std::logic_error for a malformed pattern, a method registered twice on one pattern, or two
  // parameter names at one position: mistakes of the program, found when it assembles routes.
  void add(std::string_view method, std::string_view pattern, RouteHandler handler,
           RouteOptions options = {});
  // Answers every path that matches no pattern (any method).
  void set_fallback(RouteHandler handler);
  // The body limit of routes without their own.
  void set_body_limit(std::uint64_t limit);

  // The body limit that applies to this method and path (the general limit when nothing matches).
  std::uint64_t body_limit(std::string_view method, std::string_view path) const;

  // Routes `request` by its path with the first `prefix_length` bytes removed (the prefix a
  // parent nests this router under). Answers the route's handler, 405 with the route's methods in
  // Allow, the plain-text path-parameter refusal (400), or the fallback (404 empty without one).
  boost::asio::awaitable<Response> route(Request&& request, std::size_t prefix_length = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qw::http
