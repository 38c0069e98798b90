#include "main/app.h"

#include <exception>
#include <optional>
#include <string>

#include "http/api_error_response.h"
#include "main/api_routes.h"
#include "main/cross_origin.h"
#include "main/origin_guard.h"
#include "main/request_trace.h"

namespace qw::main {

namespace {

constexpr std::string_view kApiPrefix = "/api";

bool is_api_path(std::string_view path) {
  return path == kApiPrefix || (path.starts_with(kApiPrefix) && path[kApiPrefix.size()] == '/');
}

// The application and its layers. The origin guard answers from the head; the other layers are
// steps of one coroutine, in their order from the outside in, so a request passes them without a
// coroutine, a handler call and a move of itself for each.
class App {
 public:
  App(app::AppState state, AllowedOrigins origins, http::StaticFiles files, http::Router api)
      : state_(std::move(state)),
        origins_(std::move(origins)),
        files_(std::move(files)),
        api_(std::move(api)) {}

  std::uint64_t body_limit(const http::Request& head) const {
    std::string_view path = head.path();
    if (is_api_path(path)) return api_.body_limit(head.method, path.substr(kApiPrefix.size()));
    return state_.config->max_request_bytes;
  }

  // The origin guard: it needs only the head, so its refusal comes before any of the body is read.
  // A refused request is neither traced nor given cross-origin headers.
  std::optional<http::Response> answer_head(const http::Request& head) const {
    if (auto refusal = check_origin(*state_.config, head)) return http::api_error_into_response(*refusal);
    return std::nullopt;
  }

  // What follows the origin guard: the request trace, then the cross-origin rules, then the routing.
  boost::asio::awaitable<http::Response> handle(http::Request&& request) const {
    const RequestTrace trace(request);
    http::Response response;
    if (auto preflight = answer_preflight(origins_, request)) {
      response = std::move(*preflight);
    } else {
      // The request moves on; keep what the answer's headers depend on.
      std::optional<std::string> origin;
      if (auto value = request.headers.get("origin")) origin.emplace(*value);
      try {
        // The static files answer at once, without a coroutine of their own.
        if (is_api_path(request.path())) {
          response = co_await api_.route(std::move(request), kApiPrefix.size());
        } else {
          response = files_.answer(request);
        }
      } catch (const std::exception& failure) {
        trace.failed(failure);
        throw;
      }
      add_cross_origin_headers(origins_, origin, response);
    }
    trace.finish(response);
    co_return response;
  }

 private:
  app::AppState state_;
  AllowedOrigins origins_;
  http::StaticFiles files_;
  http::Router api_;
};

}  // namespace

http::StaticFiles prepare_static_files(std::filesystem::path frontend_directory) {
  return http::StaticFiles(std::move(frontend_directory));
}

http::Handler build_app(app::AppState state, AllowedOrigins origins, http::StaticFiles static_files,
                        db::BlockingExecutor blocking) {
  ApiRoutes routes(state);
  routes.set_body_limit(state.config->max_request_bytes);
  register_api_routes(routes, blocking);
  return assemble_app(std::move(state), std::move(origins), std::move(static_files),
                      std::move(routes).take_router());
}

http::Handler assemble_app(app::AppState state, AllowedOrigins origins, http::StaticFiles static_files,
                           http::Router api) {
  auto app = std::make_shared<const App>(std::move(state), std::move(origins), std::move(static_files),
                                         std::move(api));
  return http::Handler{
      [app](const http::Request& head) { return app->body_limit(head); },
      [app](http::Request&& request) { return app->handle(std::move(request)); },
      [app](const http::Request& head) { return app->answer_head(head); },
  };
}

}  // namespace qw::main
