#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "json/value.h"

namespace qw::proposals {

// Carries out every action of a pending canvas proposal in one transaction and answers its
// outcome: created documents (version 1, reason "canvas-proposal") with their cards, rewritten
// excerpts (reason "canvas-proposal:{id}"), research relations with a candidate claim, the moved
// objects, and the canvas with its editor state saved as the next revision; the proposal records
// the Application and becomes applied at the next revision.
//
// Checked in this order: 404 proposal; an applied one answers its recorded outcome (nothing
// written, no revision checked); reverted or rejected 422 "提案当前无法应用"; 409 when the
// proposal is not at `expected_revision`; 404 context and canvas; 409 when the canvas is not at
// both `expected_canvas_revision` and the proposal's canvas revision; then the actions' own
// failures in list order, documents and rewrites before relations. Any failure writes nothing.
std::expected<json::Value, error::ApiError> apply_canvas_proposal(db::Connection& connection, std::string_view id,
                                                                  std::int64_t expected_revision,
                                                                  std::int64_t expected_canvas_revision);

}  // namespace qw::proposals
