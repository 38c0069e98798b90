#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The anchor routes: an anchor pins an exact excerpt of one text block of one stored version.
namespace qw::api {

// POST /workspaces/{id}/anchors with an AnchorInput: 201, the stored anchor with its UTF-16 start
// and up to 32 characters of context on each side. The quote must stand at `start_utf16` when
// given, else occur exactly once in the block; every failure is 422 "invalid_input" except an
// unknown document or version (404).
boost::asio::awaitable<http::HandlerResult> create_anchor(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request);
// GET /anchors/{id}: 200, the anchor, of whatever workspace; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> read_anchor(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request);
// GET /anchors/{id}/resolve: 200, where the anchor's excerpt stands in its document's current
// version; 404 for an unknown anchor or a document that is gone.
boost::asio::awaitable<http::HandlerResult> get_anchor_resolution(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request);

}  // namespace qw::api
