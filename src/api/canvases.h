#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The canvas routes. A canvas's objects and its editor state agree after every save: a save that
// carries a state takes its objects from the state's document cards, and once a canvas has a
// state every save must carry one.
namespace qw::api {

// POST /workspaces/{id}/canvases with a NameInput: 201, the canvas at revision 1 with no objects
// and no editor state; 404 for an unknown workspace. Does not touch the workspace.
boost::asio::awaitable<http::HandlerResult> create_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                          http::Request request);
// GET /canvases/{id}: 200, the canvas as stored; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> read_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request);
// PUT /canvases/{id} with a CanvasUpdate: 200, the canvas stored under the next revision, its
// editor state exactly as sent. Checked in this order: 404 unknown canvas; 409 "version_conflict"
// with the stored revision; the sent state's failures (its objects replace the sent ones); per
// object, 422 for an empty or repeated id, a negative size, 404 or 422 for its document; 422 when
// the stored canvas has a state and the body none. Touches the workspace.
boost::asio::awaitable<http::HandlerResult> save_canvas(app::AppState state, db::BlockingExecutor blocking,
                                                        http::Request request);

}  // namespace qw::api
