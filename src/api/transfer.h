#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// GET /workspaces/{id}/export: 200 with the workspace archive as compact JSON and
// "content-disposition: attachment; filename="quillweave-{id}.json"". The archive is read in one
// hold of the connection lock, so it is one consistent picture. Unknown workspace: 404.
boost::asio::awaitable<http::HandlerResult> export_workspace_json(app::AppState state, db::BlockingExecutor blocking,
                                                                  http::Request request);

// GET /workspaces/{id}/export.zip: 200 "application/zip" with the export zip (build_export_zip)
// as "quillweave-{id}.zip". The archive is read under the lock, then the zip is built in a second
// blocking task without it. Any failure answers its error and no part of the zip.
boost::asio::awaitable<http::HandlerResult> export_workspace_zip(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request);

// POST /workspaces/import: the body (a WorkspaceArchive, read under max_archive_bytes) is checked
// and restored in one hold of the lock (restore_workspace_archive); 201 with the archive's
// workspace. A body the reader refuses is the framework's plain-text refusal.
boost::asio::awaitable<http::HandlerResult> import_workspace_archive(app::AppState state, db::BlockingExecutor blocking,
                                                                     http::Request request);

}  // namespace qw::api
