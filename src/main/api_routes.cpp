#include "main/api_routes.h"

#include "api/health.h"
#include "scene/api_fallback.h"
#include "scene/capabilities.h"

namespace qw::main {

namespace {

boost::asio::awaitable<http::Response> answer(const ApiHandler& handler, app::AppState state,
                                              http::Request request) {
  http::HandlerResult result;
  try {
    result = co_await handler(std::move(state), std::move(request));
  } catch (const std::exception& failure) {
    result = std::unexpected(error::api_error_internal_with_text(failure.what()));
  }
  if (!result) co_return http::api_error_into_response(result.error());
  co_return std::move(*result);
}

}  // namespace

ApiRoutes::ApiRoutes(app::AppState state) : state_(std::move(state)) {}

http::RouteHandler ApiRoutes::wrap(ApiHandler handler) const {
  // The handler and the state live in the router for the life of the server.
  auto shared = std::make_shared<const std::pair<ApiHandler, app::AppState>>(std::move(handler), state_);
  return [shared](http::Request request) {
    return answer(shared->first, app::clone_app_state(shared->second), std::move(request));
  };
}

void ApiRoutes::add(std::string_view method, std::string_view pattern, ApiHandler handler,
                    http::RouteOptions options) {
  router_.add(method, pattern, wrap(std::move(handler)), options);
}

void ApiRoutes::set_fallback(ApiHandler handler) { router_.set_fallback(wrap(std::move(handler))); }

void register_api_routes(ApiRoutes& routes, db::BlockingExecutor blocking) {
  // Server core.
  routes.add("GET", "/health", [blocking](app::AppState state, http::Request) {
    return api::get_health(std::move(state), blocking);
  });
  routes.add("GET", "/capabilities", [](app::AppState state, http::Request) {
    return scene::get_capabilities(std::move(state));
  });

  routes.set_fallback([](app::AppState, http::Request) { return scene::api_not_found(); });
}

}  // namespace qw::main
