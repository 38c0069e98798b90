#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The version history of a document: append-only, so a restore adds a version instead of
// rewinding.
namespace qw::api {

// GET /documents/{id}/versions: 200, every version ascending; 404 for an unknown document.
boost::asio::awaitable<http::HandlerResult> list_versions(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request);
// GET /documents/{id}/versions/{version}: 200, that version; 404 when the document or the version
// is unknown.
boost::asio::awaitable<http::HandlerResult> read_version(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request);
// POST /documents/{id}/restore with a RestoreInput: 200, the document with a new version holding
// the title and content of `version` (reason "restore:" and the number); 404 for an unknown
// document or version (looked up before the version check), 409 for a stale `expected_version`.
boost::asio::awaitable<http::HandlerResult> restore_version(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);

}  // namespace qw::api
