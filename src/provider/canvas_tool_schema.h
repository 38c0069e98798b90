#pragma once

#include <expected>
#include <string_view>

#include "error/api_error.h"
#include "json/value.h"

namespace qw::provider {

inline constexpr std::string_view kCanvasToolName = "submit_canvas";
inline constexpr std::string_view kCanvasToolDescriptionChat = "提交 answer 及按需填写的操作数组。";
inline constexpr std::string_view kCanvasToolDescriptionMessages =
    "提交 answer 及按需填写的操作数组。关系使用 source_kind/source_id 和 target_kind/target_id。";

// The JSON Schema (draft 7, every subschema inline, no "$schema", "$ref" or "definitions") of the
// tool output that a canvas run's "submit_canvas" call must give: the records ToolOutput,
// CreateDocument, MoveObject, ReplaceExcerpt, CreateRelation and Bounds, each object closed with
// "additionalProperties" false. The same value for both protocols.
std::expected<json::Value, error::ApiError> tool_output_schema();

}  // namespace qw::provider
