/*
 * Checks how failures around the model service become API errors: plain texts, stream, JSON and
 * client failures, and HTTP error replies. Messages pass through a SecretTexts, built from the key
 * and the configured headers, which replaces secrets with [redacted] before the text is cut to
 * 1200 characters. An HTTP error from the service is reported as 502, with the service's own
 * status only in the text. A missing key is 503 with a code of its own.
 */
#include "provider/provider_error.h"

#include <gtest/gtest.h>

#include <string>

#include "json/convert.h"
#include "provider/status_reason.h"

namespace qw::provider {
namespace {

// n counts copies, not bytes: 1200 copies of a three-byte character make 3600 bytes.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ProviderError, FromTextIsA502ProviderError) {
  error::ApiError e = provider_error_from_text("boom", SecretTexts());
  EXPECT_EQ(e.status, 502);
  EXPECT_EQ(e.code, "provider_error");
  EXPECT_EQ(e.message, "boom");
  EXPECT_TRUE(e.details.is_null());
}

TEST(ProviderError, Redaction) {
  struct Case {
    std::string_view key, message, want;
  };
  // An empty key redacts nothing. Matches are taken from the left without overlap, so "aa" in
  // "aaa" leaves one "a". The untrimmed key has to be replaced before the trimmed one: the other
  // way round, '  sk-2\t' would keep its white space around the marker. Even a key of one
  // character is redacted.
  const Case kCases[] = {
      {"", "nothing sk-1 here", "nothing sk-1 here"},
      {"sk-1", "a sk-1 b sk-1", "a [redacted] b [redacted]"},
      {"aa", "aaa", "[redacted]a"},
      // The service echoes the trimmed key; both forms go.
      {"  sk-2\t", "got sk-2, raw '  sk-2\t'", "got [redacted], raw '[redacted]'"},
      {"k", "kkk", "[redacted][redacted][redacted]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(provider_error_from_text(c.message, SecretTexts(c.key)).message, c.want);
  }
}

TEST(ProviderError, LongConfiguredHeaderValuesAreRedactedShortOnesAreNot) {
  app::Provider provider;
  // The limit lies at eight characters: the value with seven stays, and those with eight and nine
  // go. The key is empty, so the redactions come from the headers alone.
  provider.headers = {{"x-api-key", "secret-12"}, {"x-short", "1234567"}, {"x-eight", "八个字符八个字符"}};
  SecretTexts secrets(provider, "");
  EXPECT_EQ(provider_error_from_text("secret-12 1234567 八个字符八个字符", secrets).message, "[redacted] 1234567 [redacted]");
}

TEST(ProviderError, CutAt1200ScalarsAfterRedaction) {
  EXPECT_EQ(provider_error_from_text(repeat("a", 1200), SecretTexts()).message, repeat("a", 1200));
  EXPECT_EQ(provider_error_from_text(repeat("a", 1201), SecretTexts()).message, repeat("a", 1200));
  // The limit counts characters, not bytes: 1200 three-byte characters pass uncut at 3600 bytes.
  EXPECT_EQ(provider_error_from_text(repeat("中", 1200), SecretTexts()).message.size(), 3600u);
  EXPECT_EQ(provider_error_from_text(repeat("中", 1201), SecretTexts()).message, repeat("中", 1200));
  // The key straddles position 1200: redacted first, so no piece of it is left at the end.
  std::string message = repeat("a", 1198) + "KEYKEY";
  // The marker counts towards the limit too: 1198 letters leave room for its first two characters.
  // Cutting first would have left "KE", which no longer matches the key.
  EXPECT_EQ(provider_error_from_text(message, SecretTexts("KEYKEY")).message, repeat("a", 1198) + "[r");
}

TEST(ProviderError, StreamJsonValueAndClientTexts) {
  SecretTexts none;
  EXPECT_EQ(provider_error_from_stream(StreamFailure::utf8, "x", none).message, "UTF8 error: x");
  EXPECT_EQ(provider_error_from_stream(StreamFailure::parse, "x", none).message, "Parse error: x");
  EXPECT_EQ(provider_error_from_stream(StreamFailure::transport, "x", none).message, "Transport error: x");
  // The text ends inside the object after one byte, hence column 1 in the message.
  auto bad = json::value_from_json_text("{");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(provider_error_from_json(bad.error(), none).message, "EOF while parsing an object at line 1 column 1");

  // A value is written as JSON, so a string keeps its quotes and an object's members come out
  // sorted, with message before type.
  EXPECT_EQ(provider_error_from_value(json::Value(), none).message, "null");
  EXPECT_EQ(provider_error_from_value(json::Value("quota"), none).message, "\"quota\"");
  auto object = json::value_from_json_text(R"({"type":"overloaded","message":"busy"})");
  EXPECT_EQ(provider_error_from_value(*object, none).message, R"({"message":"busy","type":"overloaded"})");

  // Only the request and redirect cases carry an address, and their texts end with it; the others
  // are fixed texts.
  EXPECT_EQ(provider_error_from_client({ClientError::Kind::builder, ""}, none).message, "builder error");
  EXPECT_EQ(provider_error_from_client({ClientError::Kind::request, "http://h:1/m"}, none).message,
            "error sending request for url (http://h:1/m)");
  EXPECT_EQ(provider_error_from_client({ClientError::Kind::body, ""}, none).message, "request or response body error");
  EXPECT_EQ(provider_error_from_client({ClientError::Kind::decode, ""}, none).message, "error decoding response body");
  EXPECT_EQ(provider_error_from_client({ClientError::Kind::redirect, "http://h/"}, none).message,
            "error following redirect for url (http://h/)");
}

TEST(ProviderStatusError, Cases) {
  struct Case {
    std::uint16_t status;
    std::string_view body, want;
  };
  // Only a string at error.message is quoted from the body. HTML, the number 7, a message at the
  // top level and an empty body all give the same general advice. A status without a known reason
  // phrase, such as 599, still gets a text.
  const Case kCases[] = {
      {401, R"({"error":{"message":"bad key sk-9"}})", "模型服务 HTTP 401 Unauthorized：bad key [redacted]"},
      {429, R"({"error":{"message":"slow down"}})", "模型服务 HTTP 429 Too Many Requests：slow down"},
      {502, "<html><body>Bad Gateway</body></html>", "模型服务 HTTP 502 Bad Gateway：请求未成功，请检查服务状态和模型配置"},
      {400, R"({"error":{"message":7}})", "模型服务 HTTP 400 Bad Request：请求未成功，请检查服务状态和模型配置"},
      {400, R"({"message":"top level"})", "模型服务 HTTP 400 Bad Request：请求未成功，请检查服务状态和模型配置"},
      {599, "", "模型服务 HTTP 599 <unknown status code>：请求未成功，请检查服务状态和模型配置"},
      // Invalid UTF-8 is replaced, so the JSON still reads.
      {500, "{\"error\":{\"message\":\"a\xff\"}}", "模型服务 HTTP 500 Internal Server Error：a\xEF\xBF\xBD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    error::ApiError e = provider_status_error(c.status, c.body, SecretTexts("sk-9"));
    EXPECT_EQ(e.status, 502);
    EXPECT_EQ(e.message, c.want);
  }
}

TEST(ProviderError, NotConfigured) {
  // The separate status and code let a caller tell missing setup from a service that failed, which
  // is 502 with provider_error.
  error::ApiError e = provider_not_configured();
  EXPECT_EQ(e.status, 503);
  EXPECT_EQ(e.code, "provider_not_configured");
  EXPECT_EQ(e.message, "请在后端环境中配置模型服务凭据");
}

TEST(StatusText, KnownAndUnknown) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(511), "511 Network Authentication Required");
  EXPECT_EQ(status_text(100), "100 Continue");
  // 299 is in the success range but has no registered phrase, so the lookup goes by the exact code
  // and not by its class.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace qw::provider
