#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "json/value.h"
#include "records/run_input.h"

// Changing a pending canvas proposal before it is applied, and turning it down. Neither touches
// the canvas, a document or a relation: only the proposal's payload changes.
namespace qw::proposals {

// In one transaction: 404 proposal; 409 unless at `expected_revision`; 422 "提案已处理" unless
// pending; 404 context; the new actions validated as generation validates them; with an expected
// canvas revision, 404 canvas and 409 when it moved. Then the actions and an id map that keeps the
// ids of remaining keys replace the old ones at the next revision. Answers the view.
std::expected<json::Value, error::ApiError> edit_canvas_proposal(db::Connection& connection, std::string_view id,
                                                                 records::EditInput input);

// 404 proposal; a rejected one answers its view (nothing written, no revision checked); 409
// unless at `expected_revision`; 422 "提案已处理" unless pending; else rejected at the next
// revision. Answers the view.
std::expected<json::Value, error::ApiError> reject_canvas_proposal(db::Connection& connection, std::string_view id,
                                                                   std::int64_t expected_revision);

}  // namespace qw::proposals
