#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// POST /workspaces/{id}/imports: one multipart "file" part becomes a document of the workspace and
// its original an asset. The file is converted on the conversion executor without the database
// lock, then stored in one transaction; 201 with "asset" (the link to the original), "document",
// "message" and "text_status". An unknown workspace is 404 after the upload was read and
// converted, and leaves nothing behind.
boost::asio::awaitable<http::HandlerResult> import_single_file(app::AppState state, db::BlockingExecutor blocking,
                                                               http::Request request);

}  // namespace qw::api
