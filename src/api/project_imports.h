#pragma once

#include <boost/asio/awaitable.hpp>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/api_error_response.h"
#include "http/message.h"

namespace qw::api {

// POST /projects/{id}/imports: a multipart body whose first part "manifest" lists the files and
// folders of the batch, then one part per file, named by the file's `field`. The whole body is
// checked (in the order of its parts) before anything else; the files are converted one after
// the other on the conversion executor in the order of their parts, then imported in one
// transaction (projects/batch_import.h). 200 with {"project", "results"}. The project is looked
// up only in that transaction: an unknown id is 404 after the body was read and converted.
boost::asio::awaitable<http::HandlerResult> import_project_files(app::AppState state, db::BlockingExecutor blocking,
                                                                 http::Request request);

}  // namespace qw::api
