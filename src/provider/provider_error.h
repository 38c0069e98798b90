#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "error/api_error.h"
#include "json/error.h"
#include "json/value.h"
#include "provider/client_error.h"

// Every failure of a call to the model service: 502 "provider_error" with a message that never
// shows a secret and is never longer than 1200 Unicode scalar values; 503 "provider_not_configured"
// for a missing key.
namespace qw::provider {

inline constexpr std::size_t kProviderMessageScalars = 1200;
inline constexpr std::string_view kProviderErrorCode = "provider_error";
inline constexpr std::string_view kNotConfiguredMessage = "请在后端环境中配置模型服务凭据";
// The bytes of a failed status's body read for its message; a longer body is a body error.
inline constexpr std::size_t kStatusBodyLimit = std::size_t{1} << 20;
inline constexpr std::string_view kStatusFallbackDetail = "请求未成功，请检查服务状态和模型配置";

// The texts a provider message must never show. The key is kept as read and trimmed (a service
// may echo either), and so is every configured header value of eight characters or more, since
// the messages protocol's key travels in a configured header.
class SecretTexts {
 public:
  SecretTexts() = default;
  // Just the key text; an empty key text redacts nothing.
  explicit SecretTexts(std::string_view key_text);
  SecretTexts(const app::Provider& provider, std::string_view key_text);

  // Scans from the start and replaces each occurrence of a secret by "[redacted]", resuming after
  // it; where two secrets start at one place the longer wins.
  std::string redact(std::string_view message) const;

 private:
  void add(std::string_view text);
  std::vector<std::string> texts_;
};

error::ApiError provider_error_from_text(std::string_view text, const SecretTexts& secrets);
error::ApiError provider_error_from_client(const ClientError& failure, const SecretTexts& secrets);

// The three failures of the server-sent-event decoder, worded "UTF8 error: {}", "Parse error: {}"
// and "Transport error: {}".
enum class StreamFailure { utf8, parse, transport };
error::ApiError provider_error_from_stream(StreamFailure failure, std::string_view cause, const SecretTexts& secrets);

error::ApiError provider_error_from_json(const json::JsonError& failure, const SecretTexts& secrets);
// The compact JSON text of `value`, keys sorted: "null" for null, a string with its quotes.
error::ApiError provider_error_from_value(const json::Value& value, const SecretTexts& secrets);

// A status outside 200 to 299: "模型服务 HTTP {status text}：{detail}", the detail being the body's
// "/error/message" string, or the fixed fallback when the body has none.
error::ApiError provider_status_error(std::uint16_t status, std::string_view body, const SecretTexts& secrets);

// 503 "provider_not_configured".
error::ApiError provider_not_configured();

}  // namespace qw::provider
