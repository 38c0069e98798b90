#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

// The project routes and the import capabilities. Answers built as JSON values (the capabilities,
// the summaries, the entry page) have sorted keys; a Project answered by itself keeps its field
// order.
namespace qw::api {

// GET /imports/capabilities: 200, the fixed capabilities with the configured limits. No database.
boost::asio::awaitable<http::HandlerResult> get_import_capabilities(app::AppState state);

// GET /workspaces/{id}/projects: 200, [{"byte_length", "file_count", "project"}] oldest project
// first; 404 for an unknown workspace.
boost::asio::awaitable<http::HandlerResult> list_workspace_projects(app::AppState state,
                                                                    db::BlockingExecutor blocking,
                                                                    http::Request request);

// POST /workspaces/{id}/projects with a NameInput: 201, the new Project, its name trimmed of
// White_Space; the workspace is touched. A blank name is 422 "请输入项目名称" before any database
// work; an unknown workspace 404.
boost::asio::awaitable<http::HandlerResult> create_project(app::AppState state, db::BlockingExecutor blocking,
                                                           http::Request request);

// GET /projects/{id}: 200, the Project; 404 for an unknown id.
boost::asio::awaitable<http::HandlerResult> read_project(app::AppState state, db::BlockingExecutor blocking,
                                                         http::Request request);

// GET /projects/{id}/entries?parent=&after=&limit=: 200, {"entries", "next_cursor", "parent",
// "project"}: the direct children of `parent` (normalised) whose path sorts after `after` (as
// given), by path, at most `limit` (default project_page_size); "next_cursor" is the last path
// when more follow. A refused `parent`, then a zero limit, are 422 before the project is looked up.
boost::asio::awaitable<http::HandlerResult> list_project_entries(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request);

}  // namespace qw::api
