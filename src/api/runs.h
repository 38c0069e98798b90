#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The run routes: start a run on a context, read it live or stored, list a workspace's runs,
// cancel it, and follow it as server-sent events.
namespace qw::api {

// POST /workspaces/{id}/runs with a RunInput: 202, the run as inserted (queued); its task runs on.
boost::asio::awaitable<http::HandlerResult> create_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request);
// GET /runs/{id}: 200, the run's present state (live or stored), repaired; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> get_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);
// GET /workspaces/{id}/runs: 200, the runs newest first, live ones as they stand; 404 for an
// unknown workspace.
boost::asio::awaitable<http::HandlerResult> list_runs_handler(app::AppState state, db::BlockingExecutor blocking,
                                                              http::Request request);
// POST /runs/{id}/cancel (no body is read): a live run's token is fired and its live copy answered
// unrepaired; a run without entry is answered as GET does, unchanged.
boost::asio::awaitable<http::HandlerResult> cancel_run_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request);
// GET /runs/{id}/events: the run's states as "progress" events, a keep-alive comment after 15 s
// without one; a 404 JSON error for an unknown id.
boost::asio::awaitable<http::HandlerResult> run_events_handler(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request);

}  // namespace qw::api
