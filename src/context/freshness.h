#pragma once

#include <expected>

#include "db/connection.h"
#include "error/api_error.h"
#include "json/value.h"
#include "records/context.h"

// Whether a stored context still matches the documents and canvas it was built from.
namespace qw::context {

// The freshness report of `context`: {"changes", "context_id", "fresh", "tracked"}. Without a
// baseline it is untracked and fresh. Otherwise every baseline document whose current_version
// now differs gives {"current_version", "expected_version", "id", "type": "document"}, then every
// canvas whose revision differs {"current_revision", "expected_revision", "id", "type": "canvas"};
// "fresh" is true when there is none. A baseline document or canvas that no longer exists (in
// any workspace) fails with 404. Only reads; needs no transaction.
std::expected<json::Value, error::ApiError> compute_context_freshness(db::Connection& connection,
                                                                      const records::Context& context);

// Nothing when the context is fresh (untracked ones always are); a stale one fails with 409
// "stale_context" carrying the report as details. Failures of the computation pass unchanged.
std::expected<void, error::ApiError> ensure_context_fresh(db::Connection& connection, const records::Context& context);

}  // namespace qw::context
