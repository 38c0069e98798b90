#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/run_canvas_proposal.h"

// A canvas proposal lives as one JSON payload; every operation loads it, changes the record and
// writes the whole payload back, so keys the record does not know are dropped by the next save.
namespace qw::proposals {

// The proposal stored under `id`: 404 without a row, the internal error for a payload that does
// not read.
std::expected<records::CanvasProposal, error::ApiError> load_canvas_proposal(db::Connection& connection,
                                                                             std::string_view id);

// Rewrites the payload of the proposal's row; the changed row count is not looked at (callers
// loaded the row in the same locked call).
std::expected<void, error::ApiError> save_canvas_proposal(db::Connection& connection,
                                                          const records::CanvasProposal& proposal);

// Raises the proposal's revision by one, as every write of a proposal does. A revision at the top
// of the 64-bit range (possible only in a restored archive) cannot grow: an internal failure, the
// proposal unchanged.
std::expected<void, error::ApiError> raise_revision(records::CanvasProposal& proposal);

}  // namespace qw::proposals
