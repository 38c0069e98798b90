#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "json/value.h"

namespace qw::proposals {

// Undoes an applied canvas proposal in one transaction from the Application the apply recorded,
// and answers its outcome: the created relations and documents (with their versions) deleted,
// each rewritten document given its earlier title, content and metadata as a further version
// (reason "revert-canvas-proposal:{id}"), the canvas given its earlier name, objects and editor
// state as revision `expected_canvas_revision` + 1; the proposal becomes reverted at the next
// revision.
//
// Checked in this order: 404 proposal; a reverted one answers its recorded outcome (nothing
// written, no revision checked); 409 when not at `expected_revision`; 422 "提案当前未应用"; 404
// canvas, 409 unless it is at both `expected_canvas_revision` and the applied revision; each
// recorded document (404, 409 when it moved); each created relation (404, 422
// "提案创建的研究关系已有后续修改" when changed); 409 "dependent_changes" when anything made after
// the apply refers to a created document. Any failure writes nothing.
std::expected<json::Value, error::ApiError> revert_canvas_proposal(db::Connection& connection, std::string_view id,
                                                                   std::int64_t expected_revision,
                                                                   std::int64_t expected_canvas_revision);

}  // namespace qw::proposals
