#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/run.h"

namespace qw::proposals {

// Turns a canvas run that failed after the model had finished its output into a succeeded run
// with its canvas proposal (or discussion document), in one transaction, and gives the run as
// stored; the caller applies the answer repair to what it sends. A run that already has a canvas
// proposal is given as it is, nothing written.
//
// Checked in this order: 404 run, the early answer, 404 context; then 422
// "恢复提案需要已完成模型输出的失败画布运行" unless the run failed, its usage holds a string
// "finish_reason" among "stop", "tool_calls", "end_turn" and "tool_use", and its context is a
// canvas one; then generation's failures, unchanged. Any failure writes nothing.
std::expected<records::Run, error::ApiError> recover_canvas_proposal(db::Connection& connection,
                                                                     std::string_view run_id);

}  // namespace qw::proposals
