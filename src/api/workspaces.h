#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The workspace routes. Names are checked before any database work: a name that is blank once the
// Unicode White_Space characters are trimmed from both ends is refused with 422 "invalid_input"
// "工作区名称不能为空"; an accepted name is stored exactly as sent.
namespace qw::api {

// GET /workspaces: 200, every workspace, most recently updated first, then by id.
boost::asio::awaitable<http::HandlerResult> list_workspaces(app::AppState state, db::BlockingExecutor blocking,
                                                            http::Request request);
// POST /workspaces with a NameInput: 201, the new workspace.
boost::asio::awaitable<http::HandlerResult> create_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request);
// GET /workspaces/{id}?project_documents=…: 200, {"anchors","canvases","documents","projects",
// "relations","workspace"}, every object with sorted keys. With project_documents=false the
// documents that project entries name are left out unless a canvas of the workspace shows them.
// 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> get_workspace_detail(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request);
// PATCH /workspaces/{id} with a NameInput: 200, the renamed workspace; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> rename_workspace(app::AppState state, db::BlockingExecutor blocking,
                                                             http::Request request);

}  // namespace qw::api
