/*
 * Pins down what a client receives for an API error: the status, the exact JSON body and the text
 * used for debugging. It also checks which header values are accepted. Bodies are compared as
 * whole strings, so a change in member order or spacing fails as much as a changed message.
 */
#include "error/api_error.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace qw::error {
namespace {

// The expected status stands beside the error, since it does not appear in the body.
struct Case {
  std::string_view name;
  ApiError error;
  std::uint16_t status;
  std::string_view body;
};

TEST(ApiError, BodiesAreCompactWithSortedMembers) {
  // The 413 case drops the text it was given for a fixed message, while the 400 case passes its
  // text through. "disk on fire" must not reach the body.
  const Case cases[] = {
      {"missing row", api_error_not_found("记录"), 404,
       R"({"error":{"code":"not_found","details":null,"message":"未找到记录"}})"},
      {"stale version", api_error_version_conflict(7), 409,
       R"({"error":{"code":"version_conflict","details":{"current_version":7},"message":"内容已更新，请读取当前版本后提交"}})"},
      {"invalid input", api_error_invalid_input("标题不能为空"), 422,
       R"({"error":{"code":"invalid_input","details":null,"message":"标题不能为空"}})"},
      {"internal cause stays in the log", api_error_internal_with_text("disk on fire"), 500,
       R"({"error":{"code":"internal_error","details":null,"message":"服务内部操作失败，详情见服务日志"}})"},
      {"multipart over the limit", api_error_from_multipart(413, "ignored"), 413,
       R"({"error":{"code":"upload_too_large","details":null,"message":"上传请求超过服务配置上限，请缩小当前批次或调整 max_request_bytes"}})"},
      {"malformed multipart", api_error_from_multipart(400, "Error parsing `multipart/form-data` request"), 400,
       R"({"error":{"code":"invalid_input","details":null,"message":"Error parsing `multipart/form-data` request"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.status, c.status);
    EXPECT_EQ(json::to_json_text(api_error_body(c.error)), c.body);
  }
}

TEST(ApiError, HeaderValuesWithControlBytesAreInternalFailures) {
  // A tab is legal inside a header value and passes unchanged. CR and LF would end the line and
  // start another header, so that value is refused.
  EXPECT_EQ(header_value_or_internal_error("attachment; filename=\"a\tb.zip\"").value(), "attachment; filename=\"a\tb.zip\"");
  auto refused = header_value_or_internal_error("a\r\nSet-Cookie: x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "internal_error");
}

TEST(ApiError, DebugTextNamesEveryField) {
  EXPECT_EQ(api_error_debug_text(api_error_version_conflict(3)),
            R"(ApiError { status: 409, code: "version_conflict", message: "内容已更新，请读取当前版本后提交", details: {"current_version":3} })");
}

}  // namespace
}  // namespace qw::error
