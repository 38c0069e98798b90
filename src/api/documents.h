#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The document routes. A document's text lives in numbered versions: creation stores version 1,
// each change that really changes something stores the next one, guarded by the version the
// client last read.
namespace qw::api {

// POST /workspaces/{id}/documents with a NewDocument: 201, the document at version 1 (reason
// "create"); 404 for an unknown workspace; 422 for invalid text blocks.
boost::asio::awaitable<http::HandlerResult> create_document(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);
// GET /documents/{id}: 200, the document with its current content; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> read_document(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request);
// PATCH /documents/{id} with a DocumentUpdate: 200, the document after the change, or as stored
// when nothing changes (nothing is written then). 409 "version_conflict" with details
// {"current_version"} when `expected_version` is stale, checked first; 422 for a refused editor
// initialization or invalid blocks.
boost::asio::awaitable<http::HandlerResult> update_document(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);

}  // namespace qw::api
