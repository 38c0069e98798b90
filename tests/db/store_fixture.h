#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/open_database.h"
#include "db/storage_error.h"
#include "db/test_support.h"

namespace qw::db::testing {

// A migrated database file in a fresh folder with one workspace "w", for statement tests. Bodies
// run under the connection lock on the test's thread; `sql` and `rows` go through a separate
// plain connection, so they see only what was committed.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("store.sqlite");
    auto opened = open_database(path_);
    ASSERT_TRUE(opened) << opened.error().cause;
    db_.emplace(std::move(*opened));
    sql("INSERT INTO workspaces VALUES ('w','Workspace','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z')");
  }

  template <class Body>
  BodyResult<Body> run(Body body) {
    return db_->run_locked(body);
  }

  void sql(const std::string& text) { run_sql(path_, text); }
  std::vector<std::string> rows(const std::string& text) { return query_rows(path_, text); }

  TempDir dir_;
  std::string path_;
  std::optional<Database> db_;
};

// The cause is for the log only, but it must be there.
inline void expect_internal(const StorageError& error) {
  EXPECT_EQ(error.status, 500);
  EXPECT_EQ(error.code, "internal_error");
  EXPECT_EQ(error.message, "服务内部操作失败，详情见服务日志");
  EXPECT_FALSE(error.cause.empty());
}

inline void expect_not_found(const StorageError& error) {
  EXPECT_EQ(error.status, 404);
  EXPECT_EQ(error.code, "not_found");
  EXPECT_EQ(error.message, "未找到记录");
}

inline void expect_invalid_input(const StorageError& error, const std::string& message) {
  EXPECT_EQ(error.status, 422);
  EXPECT_EQ(error.code, "invalid_input");
  EXPECT_EQ(error.message, message);
}

}  // namespace qw::db::testing
