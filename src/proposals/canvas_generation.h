#pragma once

#include <expected>

#include "error/api_error.h"
#include "records/context.h"
#include "records/run.h"

namespace qw::db {
class Connection;
}

namespace qw::proposals {

// Turns a finished canvas run's answer into its stored result, inside the caller's transaction:
// the answer (bare JSON, or one fenced JSON block) is read, its math backslashes repaired and its
// actions validated against the context; with actions, a pending canvas proposal is stored and
// named in the run; without, a discussion document holding the answer. A failed run (the recovery
// path) records the error it had in the proposal's recovered_from. On success `run` carries the
// repaired answer and the new proposal or document id; on failure it is unchanged, and the caller
// rolls back whatever was written.
// REQUIRES: the caller has begun a Transaction on `connection`.
std::expected<void, error::ApiError> materialize_canvas_output(db::Connection& connection,
                                                               const records::Context& context, records::Run& run);

}  // namespace qw::proposals
