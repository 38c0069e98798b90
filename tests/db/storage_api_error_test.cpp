/*
 * Runs four kinds of storage failure through api_error_from_sqlite and compares the resulting API
 * error field by field.
 */
#include "db/storage_api_error.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace qw::db {
namespace {

TEST(ApiErrorFromSqlite, KeepsStatusCodeMessageAndTheCurrentVersion) {
  struct Case {
    StorageError failure;
    int status;
    std::string_view code, message, details;
  };
  // SQLite's own text goes in with the second case, and the fixed internal message must come out.
  // Of these cases just the version conflict has details: 7 becomes {"current_version":7}, while
  // the others serialize as null.
  const Case kCases[] = {
      {error_no_rows(), 404, "not_found", "未找到记录", "null"},
      {error_from_sqlite("UNIQUE constraint failed"), 500, "internal_error", "服务内部操作失败，详情见服务日志", "null"},
      {error_invalid_input("文稿属于其他工作区"), 422, "invalid_input", "文稿属于其他工作区", "null"},
      {error_version_conflict(7), 409, "version_conflict", "内容已更新，请读取当前版本后提交",
       R"({"current_version":7})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    const error::ApiError answer = api_error_from_sqlite(c.failure);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.code, c.code);
    EXPECT_EQ(answer.message, c.message);
    EXPECT_EQ(json::to_json_text(answer.details), c.details);
  }
}

}  // namespace
}  // namespace qw::db
