/*
 * Tests the layer under the other statements: binding parameters, running one statement or a
 * batch, and turning rows into values. Every test works on one small table in a fresh file. Calls
 * go through run, which hands them the locked connection, and items reads the table back by path,
 * so the checks don't rely on the reading code under test. A row reader returns a value or an
 * error, and its error becomes the result of the whole call.
 */
#include "db/query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/open_database.h"
#include "db/store_fixture.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

using testing::query_rows;
using testing::TempDir;

using testing::expect_internal;

class Statements : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("statements.sqlite");
    auto opened = open_database(path_);
    ASSERT_TRUE(opened) << opened.error().cause;
    db_.emplace(std::move(*opened));
    // v has no declared type, so SQLite converts nothing on storing and each value keeps the type
    // it was bound with. With a typed column the encoding tests would show the column's conversion
    // instead.
    ASSERT_TRUE(run([](Connection& c) { return execute_batch(c, "CREATE TABLE item (k TEXT PRIMARY KEY, v);"); }));
  }

  template <class Body>
  BodyResult<Body> run(Body body) {
    return db_->run_locked(body);
  }

  // typeof and quote together tell apart values that would print alike: NULL, an empty text '' and
  // an empty blob X''.
  std::vector<std::string> items() { return query_rows(path_, "SELECT k, typeof(v), quote(v) FROM item ORDER BY k"); }

  TempDir dir_;
  std::string path_;
  // Empty until SetUp has opened the file. It is declared after dir_, so it is destroyed first and
  // the connection is closed before the folder object goes.
  std::optional<Database> db_;
};

TEST_F(Statements, ParametersKeepTheirEncoding) {
  const std::uint8_t bytes[] = {0, 1, 255};
  const std::optional<std::string> none;
  const std::optional<std::int64_t> some = 5;
  const std::string empty;
  auto inserted = run([&](Connection& c) -> std::expected<void, StorageError> {
    const char* sql = "INSERT INTO item VALUES (?, ?)";
    // The key prefixes a_ to l_ make the sorted read come out in this order. The unsigned value is
    // the largest signed 64-bit number, the last one that fits. In the final text FF is invalid
    // and C3 starts a character that never ends, so each becomes its own U+FFFD.
    for (auto params : {std::vector<Param>{"a_text", "中文"},
                        std::vector<Param>{"b_empty_text", empty},
                        std::vector<Param>{"c_int", std::int64_t{-3}},
                        std::vector<Param>{"d_unsigned", std::uint64_t{std::numeric_limits<std::int64_t>::max()}},
                        std::vector<Param>{"e_true", true},
                        std::vector<Param>{"f_false", false},
                        std::vector<Param>{"g_none", none},
                        std::vector<Param>{"h_some", some},
                        std::vector<Param>{"i_blob", Blob{bytes}},
                        std::vector<Param>{"j_empty_blob", Blob{}},
                        std::vector<Param>{"k_null", std::nullopt},
                        std::vector<Param>{"l_not_utf8", "x\xFF\xC3"}}) {
      auto changed = execute_statement(c, sql, params);
      if (!changed) return std::unexpected(changed.error());
    }
    return {};
  });
  ASSERT_TRUE(inserted) << inserted.error().cause;
  EXPECT_EQ(items(), (std::vector<std::string>{
                         "a_text|text|'中文'",
                         "b_empty_text|text|''",
                         "c_int|integer|-3",
                         "d_unsigned|integer|9223372036854775807",
                         "e_true|integer|1",
                         "f_false|integer|0",
                         "g_none|null|NULL",
                         "h_some|integer|5",
                         "i_blob|blob|X'0001FF'",
                         "j_empty_blob|blob|X''",
                         "k_null|null|NULL",
                         "l_not_utf8|text|'x\uFFFD\uFFFD'",
                     }));

  // SQLite hands back a null pointer for a blob of length zero. Reading it must still give an
  // empty value and not an error.
  auto empty_blob = run([](Connection& c) {
    return query_one_row(c, "SELECT v FROM item WHERE k='j_empty_blob'", {}, [](const Row& row) { return row.bytes(0); });
  });
  ASSERT_TRUE(empty_blob) << empty_blob.error().cause;
  EXPECT_TRUE(empty_blob->empty());
}

TEST_F(Statements, RefusedCallsWriteNothing) {
  struct Case {
    const char* name;
    const char* sql;
    std::vector<Param> params;
  };
  // SQLite would treat an unbound parameter as NULL, so a missing one has to be caught by
  // counting. The unsigned case is 9223372036854775808, one more than a signed integer holds, and
  // must not wrap to a negative number. With two statements SQLite compiles only the first, so the
  // rest of the text has to be noticed before that first one runs.
  const Case cases[] = {
      {"one parameter too few", "INSERT INTO item VALUES (?, ?)", {"k"}},
      {"one parameter too many", "INSERT INTO item VALUES (?, ?)", {"k", 1, 2}},
      {"unsigned above the signed range", "INSERT INTO item VALUES (?, ?)",
       {"k", std::uint64_t{std::numeric_limits<std::int64_t>::max()} + 1}},
      {"two statements", "INSERT INTO item VALUES (?, 1); INSERT INTO item VALUES ('x', 2)", {"k"}},
      {"no statement", "  ;  ", {}},
      {"syntax error", "INSERT INTO item VALUES (?, ?", {"k", 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = run([&](Connection& conn) { return execute_statement(conn, c.sql, c.params); });
    ASSERT_FALSE(result);
    expect_internal(result.error());
    EXPECT_EQ(items(), std::vector<std::string>{});
  }
}

TEST_F(Statements, ExecuteCountsOnlyItsOwnChanges) {
  auto counts = run([](Connection& c) -> std::expected<std::vector<std::int64_t>, StorageError> {
    std::vector<std::int64_t> changed;
    // The order matters. SQLite's own change counter still says 2 after the UPDATE, because SELECT
    // and CREATE TABLE don't reset it. Both must nevertheless report 0, and so must the last
    // UPDATE, which matches no row.
    for (const char* sql : {"INSERT INTO item VALUES ('a', 1)", "INSERT INTO item VALUES ('b', 1)",
                            "UPDATE item SET v = 2", "SELECT * FROM item", "CREATE TABLE other (x)",
                            "UPDATE item SET v = 3 WHERE k = 'none'"}) {
      auto n = execute_statement(c, sql);
      if (!n) return std::unexpected(n.error());
      changed.push_back(*n);
    }
    return changed;
  });
  ASSERT_TRUE(counts) << counts.error().cause;
  EXPECT_EQ(*counts, (std::vector<std::int64_t>{1, 1, 2, 0, 0, 0}));
}

TEST_F(Statements, OneRowAndAllRows) {
  ASSERT_TRUE(run([](Connection& c) {
    return execute_batch(c, "INSERT INTO item VALUES ('a', 1), ('b', 2), ('c', 'three');");
  }));
  // Reads column 0 strictly as an integer. The row 'c' holds the text 'three', so it fails there.
  auto as_int = [](const Row& row) { return row.int64(0); };

  // Three rows match and the first in order is returned; further rows are not an error.
  auto first = run([&](Connection& c) { return query_one_row(c, "SELECT v FROM item ORDER BY k", {}, as_int); });
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 1);

  auto missing = run([&](Connection& c) { return query_one_row(c, "SELECT v FROM item WHERE k=?", {"zz"}, as_int); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 404);
  EXPECT_EQ(missing.error().code, "not_found");
  EXPECT_EQ(missing.error().message, "未找到记录");

  // The condition k < 'c' stops short of the text row, so the reader that fails further down
  // succeeds here.
  auto two = run([&](Connection& c) { return query_all_rows(c, "SELECT v FROM item WHERE k<? ORDER BY k", {"c"}, as_int); });
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (std::vector<std::int64_t>{1, 2}));

  auto none = run([&](Connection& c) { return query_all_rows(c, "SELECT v FROM item WHERE k='zz'", {}, as_int); });
  ASSERT_TRUE(none) << none.error().cause;
  EXPECT_TRUE(none->empty());

  // The third row holds text: the whole list fails instead of leaving the row out.
  auto bad_row = run([&](Connection& c) { return query_all_rows(c, "SELECT v FROM item ORDER BY k", {}, as_int); });
  ASSERT_FALSE(bad_row);
  expect_internal(bad_row.error());

  // The parameter count is checked for queries too. Left unbound, k=NULL would match nothing and
  // look like an ordinary empty list.
  auto wrong_count = run([&](Connection& c) { return query_all_rows(c, "SELECT v FROM item WHERE k=?", {}, as_int); });
  ASSERT_FALSE(wrong_count);
  expect_internal(wrong_count.error());
}

// A walk hands the rows over one at a time and ends at the first visit that fails, with its error.
TEST_F(Statements, WalkStopsAtTheFirstFailingVisit) {
  ASSERT_TRUE(run([](Connection& c) {
    return execute_batch(c, "INSERT INTO item VALUES ('a', 1), ('b', 'two'), ('c', 3);");
  }));
  std::vector<std::int64_t> seen;
  // The visitor passes on the error for row 'b' before it stores anything, so seen holds just the
  // value of 'a', and the walk returns that same error.
  auto walked = run([&](Connection& c) {
    return for_each_row(c, "SELECT v FROM item ORDER BY k", {}, [&](const Row& row) -> std::expected<void, StorageError> {
      auto value = row.int64(0);
      if (!value) return std::unexpected(value.error());
      seen.push_back(*value);
      return {};
    });
  });
  ASSERT_FALSE(walked);
  expect_internal(walked.error());
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1}));  // "c" is never visited

  std::size_t visits = 0;
  auto all = run([&](Connection& c) {
    // The same walk with a bound parameter and a visitor that never fails: of the three rows, 'b'
    // is filtered out and two are visited.
    return for_each_row(c, "SELECT k FROM item WHERE k<>?", {"b"}, [&](const Row&) -> std::expected<void, StorageError> {
      ++visits;
      return {};
    });
  });
  ASSERT_TRUE(all) << all.error().cause;
  EXPECT_EQ(visits, 2u);
}

TEST_F(Statements, BatchStopsAtTheFirstFailure) {
  auto result = run([](Connection& c) {
    // A batch has no transaction of its own: the first insert stays, the second statement fails on
    // the unknown table, and the third is never run. The Windows line ends between the statements
    // must not count as an error.
    return execute_batch(c, "INSERT INTO item VALUES ('a', 1);\r\nINSERT INTO missing VALUES (1);\r\n"
                            "INSERT INTO item VALUES ('b', 2);\r\n");
  });
  ASSERT_FALSE(result);
  expect_internal(result.error());
  EXPECT_EQ(items(), std::vector<std::string>{"a|integer|1"});
}

}  // namespace
}  // namespace qw::db
