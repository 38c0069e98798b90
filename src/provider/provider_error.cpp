/*
 * Turns the different ways a model call can fail into one kind of error, with secrets masked.
 * Client, stream, JSON and HTTP status failures are first worded as plain text, then pass through
 * provider_error_from_text, which redacts and then shortens them. SecretTexts must therefore be
 * filled before the call whose failures it masks. The missing-key error skips that path because
 * its text is fixed.
 */
#include "provider/provider_error.h"

#include <algorithm>

#include "json/convert.h"
#include "json/writer.h"
#include "provider/status_reason.h"
#include "util/unicode_text.h"
#include "provider/utf8_scan.h"

namespace qw::provider {

namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::size_t kSecretHeaderScalars = 8;

}  // namespace

SecretTexts::SecretTexts(std::string_view key_text) {
  add(key_text);
  add(util::trim_white_space(key_text));
}

SecretTexts::SecretTexts(const app::Provider& provider, std::string_view key_text) : SecretTexts(key_text) {
  for (const auto& [name, value] : provider.headers) {
    // Taking the first seven scalars shortens only a value of eight or more, so an eight-character
    // value is kept and a seven-character one is not. Shorter values could also match ordinary
    // words in a message.
    if (util::first_scalar_values(value, kSecretHeaderScalars - 1).size() < value.size()) add(value);
  }
}

void SecretTexts::add(std::string_view text) {
  // An empty text must stay out: it would match at every position with length zero, and the loop
  // in redact would never advance.
  if (text.empty() || std::find(texts_.begin(), texts_.end(), text) != texts_.end()) return;
  texts_.emplace_back(text);
  std::stable_sort(texts_.begin(), texts_.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string SecretTexts::redact(std::string_view message) const {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t best = std::string_view::npos;
    std::size_t best_length = 0;
    for (const std::string& secret : texts_) {
      // A secret that does not occur gives npos, the largest value, so it can never be less than
      // best.
      std::size_t found = message.find(secret, at);
      // Longest first, so on a tie the first one found is the longer.
      if (found < best) {
        best = found;
        best_length = secret.size();
      }
    }
    if (best == std::string_view::npos) break;
    out.append(message.substr(at, best - at)).append(kRedacted);
    // With secrets "abcd" and "abc", "xabcdy" becomes "x[redacted]y": scanning resumes at "y", and
    // the inserted marker is not searched.
    at = best + best_length;
  }
  out.append(message.substr(at));
  return out;
}

error::ApiError provider_error_from_text(std::string_view text, const SecretTexts& secrets) {
  std::string redacted = secrets.redact(text);
  // Redaction comes before the cut. The other way round, a secret lying across the limit would
  // lose its end, no longer match, and leave its beginning in the message.
  return error::api_error_new(502, kProviderErrorCode, util::first_scalar_values(redacted, kProviderMessageScalars));
}

error::ApiError provider_error_from_client(const ClientError& failure, const SecretTexts& secrets) {
  return provider_error_from_text(failure.text(), secrets);
}

error::ApiError provider_error_from_stream(StreamFailure failure, std::string_view cause, const SecretTexts& secrets) {
  std::string_view prefix = failure == StreamFailure::utf8    ? "UTF8 error: "
                            : failure == StreamFailure::parse ? "Parse error: "
                                                              : "Transport error: ";
  return provider_error_from_text(std::string(prefix) + std::string(cause), secrets);
}

error::ApiError provider_error_from_json(const json::JsonError& failure, const SecretTexts& secrets) {
  return provider_error_from_text(failure.text(), secrets);
}

error::ApiError provider_error_from_value(const json::Value& value, const SecretTexts& secrets) {
  return provider_error_from_text(json::to_json_text(value), secrets);
}

error::ApiError provider_status_error(std::uint16_t status, std::string_view body, const SecretTexts& secrets) {
  std::string detail(kStatusFallbackDetail);
  if (auto parsed = json::value_from_json_text(decode_utf8_lossy(body))) {
    const json::Value* error = parsed->find("error");
    const json::Value* message = error != nullptr ? error->find("message") : nullptr;
    // The string is copied because the parsed value is gone after this block. A body that is not
    // JSON, or a message that is not a string, leaves the fallback in place.
    if (message != nullptr && message->is_string()) detail = message->as_string();
  }
  return provider_error_from_text("模型服务 HTTP " + status_text(status) + "：" + detail, secrets);
}

error::ApiError provider_not_configured() {
  return error::api_error_new(503, "provider_not_configured", kNotConfiguredMessage);
}

}  // namespace qw::provider
