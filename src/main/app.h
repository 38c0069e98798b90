#pragma once

#include <filesystem>

#include "app/app_state.h"
#include "db/database_work.h"
#include "http/router.h"
#include "http/server.h"
#include "http/static_files.h"
#include "main/allowed_origins.h"

namespace qw::main {

// The static front-end service over `frontend_directory` (relative to the working directory).
// Cannot fail: a missing folder shows later as 404 answers.
http::StaticFiles prepare_static_files(std::filesystem::path frontend_directory);

// The whole application: the API routes nested under /api with their fallback and body limits
// (`max_request_bytes`, or a route's own), the static front-end for every other path, and the
// layers from the outside in: origin guard, request trace, cross-origin rules. Built once; the
// result may be served by any number of connections.
http::Handler build_app(app::AppState state, AllowedOrigins origins, http::StaticFiles static_files,
                        db::BlockingExecutor blocking);

// build_app around a given API router (its fallback and body limits already set): what build_app
// does after filling the router from the route table.
http::Handler assemble_app(app::AppState state, AllowedOrigins origins, http::StaticFiles static_files,
                           http::Router api);

}  // namespace qw::main
