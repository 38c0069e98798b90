#pragma once

#include <expected>

#include "error/api_error.h"
#include "json/value.h"
#include "records/run_canvas_proposal.h"

// The two shapes in which canvas proposals reach the browser, both built JSON values (keys in
// ascending byte order, nested records included).
namespace qw::proposals {

// The 14 keys of the read, edit and reject answers: the proposal without its raw response,
// recovery note and application, its answer with math backslashes repaired, and the
// application's transaction id and canvas revision (null before an apply). Cannot fail.
json::Value canvas_proposal_view(const records::CanvasProposal& proposal);

// The 7 keys of the apply and revert answers: for a reverted proposal the canvas and documents
// the revert left and what it removed, otherwise what the apply produced. A proposal without an
// application is an internal failure ("提案缺少应用记录" logged).
std::expected<json::Value, error::ApiError> canvas_proposal_outcome(const records::CanvasProposal& proposal);

}  // namespace qw::proposals
