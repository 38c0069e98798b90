#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The context routes: a context freezes a question with its chosen material before a run is
// started on it; it is read back whole and asked whether it is still fresh.
namespace qw::api {

// POST /workspaces/{id}/contexts with a ContextInput: 201, the stored context. A mode without a
// configured prompt is the internal error (logged "提示词配置缺失") before any database work;
// every failure of building (404, 422) stores nothing.
boost::asio::awaitable<http::HandlerResult> create_context_handler(app::AppState state, db::BlockingExecutor blocking,
                                                                   http::Request request);
// GET /contexts/{id}: 200, the stored context, of whatever workspace; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> get_context_handler(app::AppState state, db::BlockingExecutor blocking,
                                                                http::Request request);
// GET /contexts/{id}/freshness: 200, the freshness report, stale or not; 404 for an unknown
// context or for a document or canvas of its baseline that is gone.
boost::asio::awaitable<http::HandlerResult> get_context_freshness_handler(app::AppState state,
                                                                          db::BlockingExecutor blocking,
                                                                          http::Request request);

}  // namespace qw::api
