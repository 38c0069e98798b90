#pragma once

#include <expected>

#include "error/api_error.h"
#include "records/context.h"
#include "records/run.h"

namespace qw::db {
class Connection;
}

namespace qw::runs {

// Stores a run that has reached its final status, in one transaction: for a succeeded run its
// result by the context's mode (discussion and relation: a discussion document with one "context"
// relation per distinct source document; rewrite: a pending text proposal; canvas: what
// materialize_canvas_output stores), then the run row. Gives the run as stored, link field set;
// any failure rolls everything back and is returned unchanged. A run that did not succeed only
// has its row written.
// REQUIRES: the caller holds the connection (database work) and no transaction is open on it.
std::expected<records::Run, error::ApiError> store_run_result(db::Connection& connection, records::Run run,
                                                              const records::Context& context);

}  // namespace qw::runs
