#pragma once

#include <cstdint>
#include <expected>

#include "error/api_error.h"
#include "http/message.h"
#include "json/value.h"

namespace qw::http {

// What an API handler answers: its success response or the error it raised.
using HandlerResult = std::expected<Response, error::ApiError>;

// The response of an error: its status, Content-Type "application/json" and the compact body
// {"error":{"code":…,"details":…,"message":…}}. The one place an ApiError becomes HTTP.
Response api_error_into_response(const error::ApiError& error);

// `value` written compactly with Content-Type "application/json".
Response json_response(std::uint16_t status, const json::Value& value);
// JSON text already written, with Content-Type "application/json".
Response json_text_response(std::uint16_t status, std::string text);

}  // namespace qw::http
