#include "main/app.h"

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

// The application and its layers. Each layer names the next one as a member, so the chain is
// built once and every request walks it without allocating handlers.
class App {
 public:
  App(app::AppState state, AllowedOrigins origins, http::StaticFiles files, http::Router api)
      : state_(std::move(state)),
        origins_(std::move(origins)),
        files_(std::move(files)),
        api_(std::move(api)) {
    routing_ = [this](http::Request r) { return route(std::move(r)); };
    cross_origin_ = [this](http::Request r) { return cross_origin(origins_, std::move(r), routing_); };
    traced_ = [this](http::Request r) { return trace_request(std::move(r), cross_origin_); };
  }

  std::uint64_t body_limit(const http::Request& head) const {
    std::string_view path = head.path();
    if (is_api_path(path)) return api_.body_limit(head.method, path.substr(kApiPrefix.size()));
    return state_.config->max_request_bytes;
  }

  boost::asio::awaitable<http::Response> handle(http::Request request) const {
    return origin_guard(app::clone_app_state(state_), std::move(request), traced_);
  }

 private:
  boost::asio::awaitable<http::Response> route(http::Request request) const {
    if (is_api_path(request.path())) return api_.route(std::move(request), kApiPrefix.size());
    return files_.serve(std::move(request));
  }

  app::AppState state_;
  AllowedOrigins origins_;
  http::StaticFiles files_;
  http::Router api_;
  http::RouteHandler routing_;
  http::RouteHandler cross_origin_;
  http::RouteHandler traced_;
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
      [app](http::Request request) { return app->handle(std::move(request)); },
  };
}

}  // namespace qw::main
