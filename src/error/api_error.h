#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.h"

namespace qw::error {

// The one failure value every handler returns. `code` is always a constant of the program.
struct ApiError {
  std::uint16_t status = 500;
  std::string_view code;
  std::string message;
  json::Value details;  // null unless the raising site sets it
};

inline constexpr std::string_view kInternalMessage = "服务内部操作失败，详情见服务日志";
inline constexpr std::string_view kVersionConflictMessage = "内容已更新，请读取当前版本后提交";
inline constexpr std::string_view kUploadTooLargeMessage =
    "上传请求超过服务配置上限，请缩小当前批次或调整 max_request_bytes";
// Log message of every internal failure; the cause goes into its field `error`.
inline constexpr std::string_view kInternalLogMessage = "内部操作失败";
// The log target of internal failures.
inline constexpr std::string_view kErrorLogTarget = "quillweave::error";

ApiError api_error_new(std::uint16_t status, std::string_view code, std::string_view message);
// 422 "invalid_input".
ApiError api_error_invalid_input(std::string_view message);
// 404 "not_found", message "未找到" directly followed by `noun` ("记录", "API 路径", "原文块").
ApiError api_error_not_found(std::string_view noun);
// 409 "version_conflict" with details {"current_version": current}; for versions and revisions alike.
ApiError api_error_version_conflict(std::int64_t current);

// Internal failures: each logs "内部操作失败" with the cause at level error and gives
// 500 "internal_error" with the fixed message. The cause never reaches the client.
ApiError api_error_internal_with_text(std::string_view cause);
inline ApiError internal_error_from_io(std::string_view cause) { return api_error_internal_with_text(cause); }
inline ApiError internal_error_from_json(std::string_view cause) { return api_error_internal_with_text(cause); }
inline ApiError internal_error_from_base64(std::string_view cause) { return api_error_internal_with_text(cause); }
inline ApiError internal_error_from_join(std::string_view cause) { return api_error_internal_with_text(cause); }
inline ApiError internal_error_from_zip(std::string_view cause) { return api_error_internal_with_text(cause); }
ApiError internal_error_from_poisoned_lock();

// True when `value` may be sent as a header value: no byte below 32 but tab, and no byte 127.
bool is_valid_header_value(std::string_view value);

// A response header value passes through when it is valid (no control bytes but tab); otherwise
// an internal failure.
std::expected<std::string, ApiError> header_value_or_internal_error(std::string value);

// A failure of the multipart reader while reading an upload's parts, given the reader's status
// (413 over a limit, 400 malformed, 500 otherwise) and display text. Never logged.
ApiError api_error_from_multipart(std::uint16_t reader_status, std::string_view reader_text);

// {"error":{"code":…,"details":…,"message":…}}, the body of every error response.
json::Value api_error_body(const ApiError& error);

// The error's text form: its code, ": " and its message.
std::string api_error_text(const ApiError& error);

// The debug description start-up prints after "Error: ".
std::string api_error_debug_text(const ApiError& error);

}  // namespace qw::error
