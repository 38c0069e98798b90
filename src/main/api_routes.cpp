/*
 * Turns API handlers into router entries and fills the route table with them. A request for a
 * route enters the closure made by wrap, which clones the state and starts answer; answer awaits
 * the handler and makes a response of its result, its error or its exception. Handlers that need
 * the blocking executor get it through one of two adapters built during registration, and the
 * adapter for memory-heavy work also runs them inside handing_back. The closures own copies of
 * what they need, so nothing of the registration call has to stay alive, but the table must be
 * filled before the router is taken out.
 */
#include "main/api_routes.h"

#include "api/anchors.h"
#include "api/api_fallback.h"
#include "api/assets.h"
#include "api/canvas_proposals.h"
#include "api/canvases.h"
#include "api/capabilities.h"
#include "api/contexts.h"
#include "api/document_versions.h"
#include "api/documents.h"
#include "api/health.h"
#include "api/imports.h"
#include "api/models.h"
#include "api/project_imports.h"
#include "api/projects.h"
#include "api/proposals.h"
#include "api/relations.h"
#include "api/run_placement.h"
#include "api/runs.h"
#include "api/scene_contexts.h"
#include "api/transfer.h"
#include "api/visual_assets.h"
#include "api/workspace_search.h"
#include "api/workspaces.h"
#include "util/memory_return.h"

namespace qw::main {

namespace {

// The coroutine frame holds the handler and the request as references. An awaitable does not start
// until it is awaited, so the request must live until then, and the handler for as long as the
// answer is being made.
boost::asio::awaitable<http::Response> answer(const ApiHandler& handler, app::AppState state,
                                              http::Request&& request) {
  http::HandlerResult result;
  try {
    result = co_await handler(std::move(state), std::move(request));
  } catch (const std::exception& failure) {
    // The exception becomes an ordinary error result, so that thrown and returned errors share the
    // one conversion below. Exceptions not derived from std::exception pass through to the caller.
    result = std::unexpected(error::api_error_internal_with_text(failure.what()));
  }
  if (!result) co_return http::api_error_into_response(result.error());
  co_return std::move(*result);
}

// A handler whose work frees much memory on threads of the blocking pool (or of its own): once it
// has answered and its work is gone, the freed pages go back, so that no thread's arena keeps the
// request's peak, also when it threw. The answer's large pieces are mappings of their own and go
// back as they are sent.
boost::asio::awaitable<http::HandlerResult> handing_back(ApiHandler handler, app::AppState state,
                                                         http::Request request) {
  // A local of this coroutine, declared ahead of the await: its destructor runs after the
  // handler's awaitable, a temporary of the return statement, has been destroyed. Without a name
  // it would be destroyed at once, before the work began.
  util::HandBackOnExit hand_back;
  co_return co_await handler(std::move(state), std::move(request));
}

}  // namespace

ApiRoutes::ApiRoutes(app::AppState state) : state_(std::move(state)) {}

// Adapts a handler to the router's interface. Each call stores its own copy of the state beside
// the handler, made when the route is added, so later requests do not touch this object.
http::RouteHandler ApiRoutes::wrap(ApiHandler handler) const {
  // The handler and the state live in the router for the life of the server.
  auto shared = std::make_shared<const std::pair<ApiHandler, app::AppState>>(std::move(handler), state_);
  // The closure holds only a pointer to the pair, so copies of it share one handler and one stored
  // state.
  return [shared](http::Request&& request) {
    // The stored pair is const and the handler takes its state by value, hence a clone for each
    // request. The coroutine gets a reference into the pair and no share of it, so this closure
    // must not be destroyed while a request is running.
    return answer(shared->first, app::clone_app_state(shared->second), std::move(request));
  };
}

void ApiRoutes::add(std::string_view method, std::string_view pattern, ApiHandler handler,
                    http::RouteOptions options) {
  // Wrapping comes first, so the router deals only in finished responses and needs no knowledge of
  // the state or of handler errors.
  router_.add(method, pattern, wrap(std::move(handler)), options);
}

// Wrapped like a route, so the fallback's errors and exceptions are answered in the same form.
void ApiRoutes::set_fallback(ApiHandler handler) { router_.set_fallback(wrap(std::move(handler))); }

void register_api_routes(ApiRoutes& routes, db::BlockingExecutor blocking) {
  // Server core.
  routes.add("GET", "/health", [blocking](app::AppState state, http::Request) {
    // Takes the executor but no request, so its parameters do not fit the adapter below and it is
    // bound by hand.
    return api::get_health(std::move(state), blocking);
  });
  routes.add("GET", "/capabilities", [](app::AppState state, http::Request) {
    return api::get_capabilities(std::move(state));
  });

  // Workspaces, documents and anchors.
  using BlockingHandler = boost::asio::awaitable<http::HandlerResult> (*)(app::AppState, db::BlockingExecutor,
                                                                          http::Request);
  // Binds the executor to a handler and leaves the two parameters of ApiHandler open. For GET
  // /canvases/{id} the calls run from wrap's closure to answer, then to this closure, then to
  // read_canvas with the state, the executor and the request.
  auto with_pool = [blocking](BlockingHandler handler) {
    return [blocking, handler](app::AppState state, http::Request request) {
      // This lambda is no coroutine: it only passes on the handler's awaitable. The arguments go
      // by value, so the handler's frame owns them and does not depend on the captures here.
      return handler(std::move(state), blocking, std::move(request));
    };
  };
  // Imports, exports, restores, canvas commits, workspace reads and search.
  auto large_with_pool = [with_pool](BlockingHandler handler) {
    // The plain adapter is built once per route. Each request copies it into the frame of
    // handing_back, which takes its handler by value and so does not refer back to this closure.
    return [inner = ApiHandler(with_pool(handler))](app::AppState state, http::Request request) {
      return handing_back(inner, std::move(state), std::move(request));
    };
  };
  routes.add("GET", "/workspaces", large_with_pool(api::list_workspaces));
  routes.add("POST", "/workspaces", with_pool(api::create_workspace));
  routes.add("GET", "/workspaces/{id}", large_with_pool(api::get_workspace_detail));
  routes.add("PATCH", "/workspaces/{id}", with_pool(api::rename_workspace));
  routes.add("POST", "/workspaces/{id}/documents", with_pool(api::create_document));
  routes.add("GET", "/documents/{id}", with_pool(api::read_document));
  routes.add("PATCH", "/documents/{id}", with_pool(api::update_document));
  routes.add("GET", "/documents/{id}/versions", with_pool(api::list_versions));
  routes.add("GET", "/documents/{id}/versions/{version:i64}", with_pool(api::read_version));
  // Restoring one document version takes the plain adapter; the restore of a whole archive,
  // further down, takes the large one.
  routes.add("POST", "/documents/{id}/restore", with_pool(api::restore_version));
  routes.add("POST", "/workspaces/{id}/anchors", with_pool(api::create_anchor));
  routes.add("GET", "/anchors/{id}", with_pool(api::read_anchor));
  routes.add("GET", "/anchors/{id}/resolve", with_pool(api::get_anchor_resolution));
  routes.add("GET", "/workspaces/{id}/search", large_with_pool(api::search_workspace));

  // Contexts.
  routes.add("POST", "/workspaces/{id}/contexts", with_pool(api::create_context_handler));
  routes.add("GET", "/contexts/{id}", with_pool(api::get_context_handler));
  routes.add("GET", "/contexts/{id}/freshness", with_pool(api::get_context_freshness_handler));

  // Scene contexts.
  routes.add("POST", "/workspaces/{id}/scene-contexts", with_pool(api::create_scene_context_handler));

  // Model provider and runs.
  routes.add("GET", "/models", [](app::AppState state, http::Request) { return api::get_models(std::move(state)); });
  routes.add("POST", "/workspaces/{id}/runs", with_pool(api::create_run_handler));
  routes.add("GET", "/workspaces/{id}/runs", with_pool(api::list_runs_handler));
  routes.add("GET", "/runs/{id}", with_pool(api::get_run_handler));
  routes.add("POST", "/runs/{id}/cancel", with_pool(api::cancel_run_handler));
  routes.add("GET", "/runs/{id}/events", with_pool(api::run_events_handler));

  // Workspace transfer: single-file import and stored assets.
  routes.add("POST", "/workspaces/{id}/imports", large_with_pool(api::import_single_file));
  routes.add("GET", "/assets/{id}", with_pool(api::serve_asset));
  // Workspace transfer: export and archive restore.
  routes.add("GET", "/workspaces/{id}/export", large_with_pool(api::export_workspace_json));
  routes.add("GET", "/workspaces/{id}/export.zip", large_with_pool(api::export_workspace_zip));
  // The one route here with a body limit of its own. The number is read from the configuration
  // while the table is built; the other routes go by the limit given to set_body_limit. There is
  // no POST route for /workspaces/{id}, so "import" cannot be mistaken for an id under this
  // method.
  routes.add("POST", "/workspaces/import", large_with_pool(api::import_workspace_archive),
             {.body_limit = routes.config().max_archive_bytes});

  // Projects, batch import and visual assets.
  routes.add("GET", "/imports/capabilities",
             [](app::AppState state, http::Request) { return api::get_import_capabilities(std::move(state)); });
  routes.add("GET", "/workspaces/{id}/projects", with_pool(api::list_workspace_projects));
  routes.add("POST", "/workspaces/{id}/projects", with_pool(api::create_project));
  routes.add("GET", "/projects/{id}", with_pool(api::read_project));
  routes.add("GET", "/projects/{id}/entries", with_pool(api::list_project_entries));
  routes.add("POST", "/projects/{id}/imports", large_with_pool(api::import_project_files));
  routes.add("POST", "/workspaces/{id}/visual-assets", large_with_pool(api::upload_visual_asset));
  routes.add("GET", "/workspaces/{id}/visual-assets", with_pool(api::list_visual_assets));
  // The second parameter needs a name of its own, as the path carries two ids.
  routes.add("DELETE", "/workspaces/{id}/visual-assets/{asset_id}", with_pool(api::delete_visual_asset));

  // Relations and research claims.
  routes.add("POST", "/workspaces/{id}/relations", with_pool(api::add_relation));
  routes.add("GET", "/relations/{id}", with_pool(api::read_relation));
  routes.add("PATCH", "/relations/{id}", with_pool(api::update_relation));
  routes.add("DELETE", "/relations/{id}", with_pool(api::delete_relation));
  routes.add("POST", "/relations/{id}/review", with_pool(api::review_relation_claim));

  // Proposals, canvas proposals and run placement.
  routes.add("GET", "/proposals/{id}", with_pool(api::get_text_proposal_handler));
  routes.add("POST", "/proposals/{id}/apply", with_pool(api::apply_text_proposal_handler));
  routes.add("POST", "/proposals/{id}/revert", with_pool(api::revert_text_proposal_handler));
  routes.add("POST", "/proposals/{id}/reject", with_pool(api::reject_text_proposal_handler));
  routes.add("GET", "/canvas-proposals/{id}", with_pool(api::get_canvas_proposal_handler));
  routes.add("PATCH", "/canvas-proposals/{id}", with_pool(api::edit_canvas_proposal_handler));
  // Apply and revert take the large adapter; reading, editing and rejecting a canvas proposal take
  // the plain one.
  routes.add("POST", "/canvas-proposals/{id}/apply", large_with_pool(api::apply_canvas_proposal_handler));
  routes.add("POST", "/canvas-proposals/{id}/revert", large_with_pool(api::revert_canvas_proposal_handler));
  routes.add("POST", "/canvas-proposals/{id}/reject", with_pool(api::reject_canvas_proposal_handler));
  routes.add("POST", "/runs/{id}/recover-canvas-proposal", with_pool(api::recover_canvas_proposal_handler));
  routes.add("POST", "/runs/{id}/place", large_with_pool(api::place_run_handler));

  // Canvases.
  routes.add("POST", "/workspaces/{id}/canvases", with_pool(api::create_canvas));
  routes.add("GET", "/canvases/{id}", with_pool(api::read_canvas));
  routes.add("PUT", "/canvases/{id}", large_with_pool(api::save_canvas));

  // Uses neither the state nor the request, so its answer does not depend on which path was asked
  // for.
  routes.set_fallback([](app::AppState, http::Request) { return api::api_not_found(); });
}

}  // namespace qw::main
