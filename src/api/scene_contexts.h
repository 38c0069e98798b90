#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The scene-context route: a context built from a canvas selection, sent either as scene objects
// or as the editor's projection with its ticked materials.
namespace qw::api {

// POST /workspaces/{id}/scene-contexts with a SceneRequest: 201, the stored context. A body that
// fits neither form gets the framework's plain-text 422; every check runs in one transaction
// (create_scene_context_blocking) and a failure stores nothing.
boost::asio::awaitable<http::HandlerResult> create_scene_context_handler(app::AppState state,
                                                                         db::BlockingExecutor blocking,
                                                                         http::Request request);

}  // namespace qw::api
