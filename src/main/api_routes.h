#pragma once

#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/router.h"

namespace qw::main {

// An API handler: its own copy of the state, then the request (path parameters already read).
using ApiHandler = std::function<boost::asio::awaitable<http::HandlerResult>(app::AppState, http::Request)>;

// The API router as the subsystems fill it. Each handler gets a copy of the state per request; an
// ApiError it returns is answered as the error body; an exception it throws is logged as an
// internal failure and answered 500 "internal_error".
class ApiRoutes {
 public:
  explicit ApiRoutes(app::AppState state);

  void add(std::string_view method, std::string_view pattern, ApiHandler handler,
           http::RouteOptions options = {});
  void set_fallback(ApiHandler handler);
  void set_body_limit(std::uint64_t limit) { router_.set_body_limit(limit); }
  const app::Config& config() const { return *state_.config; }

  http::Router take_router() && { return std::move(router_); }

 private:
  http::RouteHandler wrap(ApiHandler handler) const;

  app::AppState state_;
  http::Router router_;
};

// The route table: every route of the API, in table order, and the API fallback. Each subsystem
// adds its lines here as it is built.
void register_api_routes(ApiRoutes& routes, db::BlockingExecutor blocking);

}  // namespace qw::main
