#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "error/api_error.h"

namespace qw::proposals {

// The JSON text inside a canvas run's answer, given trimmed: the answer itself when it starts
// with "{"; otherwise the content of the one fenced code block (info string empty or "json" in
// any case) that must be all of the Markdown, read as plain CommonMark. The refusals are 422
// "invalid_input": "模型画布操作需要 JSON 对象或单个 JSON 代码块" when the first thing is not such a
// block (an empty answer included), "模型画布代码块包含无效结构" for anything but text inside it,
// "模型画布输出需要单个完整的 JSON 代码块" for anything after it or a block never closed.
std::expected<std::string, error::ApiError> canvas_output_json_text(std::string_view trimmed_answer);

}  // namespace qw::proposals
