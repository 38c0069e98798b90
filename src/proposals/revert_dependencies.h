#pragma once

#include <expected>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/run_canvas_proposal.h"

namespace qw::proposals {

// Passes when nothing made after the apply refers to a document the application created: no
// relation other than the created ones names it as a side or as review evidence, no canvas other
// than the proposal's holds a card of it, no anchor and no context source or scene object names
// it. Per document in order: relations and canvases, then anchors, then contexts (a context
// payload that does not read is the internal error). The first reference gives 409
// "dependent_changes" "候选文稿已有后续引用，请先处理引用后再撤销" with details null.
std::expected<void, error::ApiError> check_no_dependent_changes(db::Connection& connection,
                                                                const records::CanvasProposal& proposal,
                                                                const records::Application& application);

}  // namespace qw::proposals
