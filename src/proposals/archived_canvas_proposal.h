#pragma once

#include <expected>
#include <set>
#include <string>

#include "error/api_error.h"
#include "records/context.h"
#include "records/run_canvas_proposal.h"

namespace qw::proposals {

// The checks an archived canvas proposal passes before a restore stores it: its actions against
// the archive's context (as validate_canvas_actions), an id map holding a distinct UUID for every
// name the actions need, a status that agrees with the presence of an application, and an
// application whose canvases, documents and relations all belong to the proposal's canvas and
// workspace. `archive_document_ids` are the documents the archive holds. The first failing check
// decides; 422 "invalid_input".
std::expected<void, error::ApiError> check_archived_canvas_proposal(
    const records::CanvasProposal& proposal, const records::Context& context,
    const std::set<std::string, std::less<>>& archive_document_ids);

}  // namespace qw::proposals
