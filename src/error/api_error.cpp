/*
 * Creates the API's failure values and renders them as JSON, plain text or debug text. The
 * constructors for particular failures go through api_error_new, which leaves `details` null; the
 * version conflict fills it in afterwards. Internal failures take one path that logs the cause and
 * returns a fixed message, so the cause stays in the log.
 */
#include "error/api_error.h"

#include "json/writer.h"
#include "util/log.h"

namespace qw::error {

ApiError api_error_new(std::uint16_t status, std::string_view code, std::string_view message) {
  // `message` is copied, but `code` remains a view, so the text behind it must outlive the error;
  // a string literal does.
  return {status, code, std::string(message), nullptr};
}

ApiError api_error_invalid_input(std::string_view message) { return api_error_new(422, "invalid_input", message); }

ApiError api_error_not_found(std::string_view noun) {
  return api_error_new(404, "not_found", std::string("未找到") + std::string(noun));
}

ApiError api_error_version_conflict(std::int64_t current) {
  ApiError error = api_error_new(409, "version_conflict", kVersionConflictMessage);
  error.details = json::Object{{"current_version", json::Value(current)}};
  return error;
}

ApiError api_error_internal_with_text(std::string_view cause) {
  util::log_event(util::LogLevel::error, kErrorLogTarget, kInternalLogMessage, {{"error", std::string(cause)}});
  return api_error_new(500, "internal_error", kInternalMessage);
}

ApiError internal_error_from_poisoned_lock() {
  return api_error_internal_with_text("poisoned lock: another task failed inside");
}

bool is_valid_header_value(std::string_view value) {
  for (char c : value) {
    auto byte = static_cast<unsigned char>(c);
    // The cast matters where char is signed: a UTF-8 byte such as 0xE6 would otherwise be
    // negative, compare below 0x20 and be refused.
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

std::expected<std::string, ApiError> header_value_or_internal_error(std::string value) {
  // The log entry carries a fixed text and not the refused value.
  if (!is_valid_header_value(value)) return std::unexpected(api_error_internal_with_text("failed to parse header value"));
  return value;
}

ApiError api_error_from_multipart(std::uint16_t reader_status, std::string_view reader_text) {
  // A 413 gets its own code and the fixed message in place of the reader's text; other statuses
  // keep both the reader's status and its text.
  if (reader_status == 413) return api_error_new(413, "upload_too_large", kUploadTooLargeMessage);
  return api_error_new(reader_status, "invalid_input", reader_text);
}

json::Value api_error_body(const ApiError& error) {
  json::Object inner{{"code", json::Value(error.code)},
                     {"details", error.details},
                     {"message", json::Value(error.message)}};
  return json::Object{{"error", json::Value(std::move(inner))}};
}

std::string api_error_text(const ApiError& error) { return std::string(error.code) + ": " + error.message; }

std::string api_error_debug_text(const ApiError& error) {
  std::string text = "ApiError { status: " + std::to_string(error.status) + ", code: ";
  json::append_quoted(text, error.code);
  text += ", message: ";
  json::append_quoted(text, error.message);
  text += ", details: " + json::to_json_text(error.details) + " }";
  return text;
}

}  // namespace qw::error
