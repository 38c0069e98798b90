/*
 * Stores one value of each awkward kind in an untyped column and reads it back through the typed
 * Row readers, then through the column parsers that take a caller's function. Results are rendered
 * to text so that readers with different return types share one table of cases. A null expectation
 * means the read must fail with the generic internal error. Named rows select the value, and the
 * readers under test look at column 0 of a one-column result.
 */
#include "db/row.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "db/column_parse.h"
#include "db/open_database.h"
#include "db/query.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

using testing::TempDir;

// Renders what a reader gave, so one table of cases covers every reader.
template <class T>
std::string show(const T& value) {
  // bool has to be tested before the numeric fallback, where std::to_string would turn true into
  // "1".
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::string>) {
    // The quotes keep an empty string visible as '' and keep the text absent distinct from a
    // missing optional, which renders without quotes.
    return "'" + value + "'";
  } else if constexpr (std::is_same_v<T, Bytes>) {
    return "bytes:" + std::to_string(value.size());
  } else if constexpr (requires { value.has_value(); }) {
    // Optionals are recognised by has_value and rendered by recursion, so a present optional looks
    // the same as the plain value: 4294967295 either way.
    return value ? show(*value) : "absent";
  } else {
    return std::to_string(value);
  }
}

using Reader = std::function<std::expected<std::string, StorageError>(const Row&)>;

// Turns a pointer to a Row member function into a Reader bound to column 0. An error is passed on
// untouched, so the tests can still inspect its status and cause.
template <class Method>
Reader reader(Method method) {
  return [method](const Row& row) -> std::expected<std::string, StorageError> {
    auto value = std::invoke(method, row, 0);
    if (!value) return std::unexpected(value.error());
    return show(*value);
  };
}

class StrictColumns : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(dir_.file("columns.sqlite"));
    ASSERT_TRUE(opened) << opened.error().cause;
    db_.emplace(std::move(*opened));
    // An untyped column keeps each value's storage class as inserted.
    auto body = [](Connection& c) {
      // CAST from a blob gives the value text storage without validating its bytes, which is how
      // ill-formed UTF-8 gets into the table. The two u32 rows sit on either side of the limit:
      // 4294967295 is the largest value that fits and 4294967296 is one too many.
      return execute_batch(c,
                           "CREATE TABLE wrong (name TEXT PRIMARY KEY, v);"
                           "INSERT INTO wrong VALUES ('null', NULL), ('int', 7), ('negative', -1),"
                           " ('u32max', 4294967295), ('over_u32', 4294967296), ('zero', 0),"
                           " ('text', 'abc'), ('digits', '12'), ('empty_text', ''),"
                           " ('bad_utf8', CAST(x'c328' AS TEXT)), ('surrogate', CAST(x'eda080' AS TEXT)),"
                           " ('real', 1.5), ('blob', x'0102'), ('empty_blob', x'');");
    };
    ASSERT_TRUE(db_->run_locked(body));
  }

  // name is the primary key, so at most one row matches. It is bound as a parameter, and the
  // reader's result or error becomes the result of the query.
  std::expected<std::string, StorageError> read(const std::string& name, const Reader& read_column) {
    auto body = [&](Connection& c) {
      return query_one_row(c, "SELECT v FROM wrong WHERE name=?", {name}, read_column);
    };
    return db_->run_locked(body);
  }

  // Members are destroyed in reverse order, so the database goes before the directory that
  // contains its file.
  TempDir dir_;
  std::optional<Database> db_;
};

// SQLite's own accessors would convert between types, for example the text 12 to the number 12.
// These readers must refuse that: int64 fails on digits, and text fails on int. NULL is accepted
// only by the optional readers, and a boolean is true for any nonzero integer, hence -1 gives
// true.
TEST_F(StrictColumns, ReadersCheckTheStorageClassAndRange) {
  struct Case {
    const char* reader_name;
    Reader read_column;
    const char* row;
    const char* want;  // nullptr: the internal failure
  };
  const Case cases[] = {
      {"text", reader(&Row::text), "text", "'abc'"},
      {"text", reader(&Row::text), "empty_text", "''"},
      {"text", reader(&Row::text), "null", nullptr},
      {"text", reader(&Row::text), "int", nullptr},
      {"text", reader(&Row::text), "blob", nullptr},
      {"text", reader(&Row::text), "real", nullptr},
      // Text an earlier build stored unchecked: each maximal ill-formed subsequence becomes U+FFFD.
      {"text", reader(&Row::text), "bad_utf8", "'\uFFFD('"},
      {"text", reader(&Row::text), "surrogate", "'\uFFFD\uFFFD\uFFFD'"},
      {"optional_text", reader(&Row::optional_text), "null", "absent"},
      {"optional_text", reader(&Row::optional_text), "text", "'abc'"},
      {"optional_text", reader(&Row::optional_text), "int", nullptr},
      {"optional_text", reader(&Row::optional_text), "bad_utf8", "'\uFFFD('"},
      {"int64", reader(&Row::int64), "negative", "-1"},
      {"int64", reader(&Row::int64), "digits", nullptr},
      {"int64", reader(&Row::int64), "real", nullptr},
      {"int64", reader(&Row::int64), "null", nullptr},
      {"optional_int64", reader(&Row::optional_int64), "null", "absent"},
      {"optional_int64", reader(&Row::optional_int64), "text", nullptr},
      {"uint64", reader(&Row::uint64), "int", "7"},
      {"uint64", reader(&Row::uint64), "negative", nullptr},
      {"optional_uint32", reader(&Row::optional_uint32), "u32max", "4294967295"},
      {"optional_uint32", reader(&Row::optional_uint32), "over_u32", nullptr},
      {"optional_uint32", reader(&Row::optional_uint32), "negative", nullptr},
      {"optional_uint32", reader(&Row::optional_uint32), "null", "absent"},
      {"optional_uint32", reader(&Row::optional_uint32), "text", nullptr},
      {"boolean", reader(&Row::boolean), "zero", "false"},
      {"boolean", reader(&Row::boolean), "negative", "true"},
      {"boolean", reader(&Row::boolean), "text", nullptr},
      {"bytes", reader(&Row::bytes), "blob", "bytes:2"},
      {"bytes", reader(&Row::bytes), "empty_blob", "bytes:0"},
      {"bytes", reader(&Row::bytes), "text", nullptr},
      {"bytes", reader(&Row::bytes), "null", nullptr},
  };
  for (const Case& c : cases) {
    // The trace names the reader and the row, since a failing assertion would otherwise point at
    // the same line for each case.
    SCOPED_TRACE(std::string(c.reader_name) + " of " + c.row);
    auto got = read(c.row, c.read_column);
    if (c.want != nullptr) {
      ASSERT_TRUE(got) << got.error().cause;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got) << *got;
      EXPECT_EQ(got.error().status, 500);
      EXPECT_EQ(got.error().code, "internal_error");
      EXPECT_EQ(got.error().message, "服务内部操作失败，详情见服务日志");
      // The message is generic, so the column index has to be found in the cause, the part that
      // helps diagnosis.
      EXPECT_NE(got.error().cause.find("index 0"), std::string::npos) << got.error().cause;
    }
  }
}

TEST_F(StrictColumns, ColumnIndexOutsideTheRowIsAnError) {
  auto got = read("int", [](const Row& row) -> std::expected<std::string, StorageError> {
    // The query selects a single column, so index 1 is the first one past the end.
    auto value = row.int64(1);
    if (!value) return std::unexpected(value.error());
    return show(*value);
  });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().status, 500);
}

// A stand-in for a record or enumeration reader: knows the names "note" and "pdf".
std::expected<std::string, std::string> parse_kind(std::string_view text) {
  if (text == "note" || text == "pdf") return std::string(text);
  // The error is plain text, not a StorageError; the column parsers have to wrap it, which the
  // last check of the next test looks for.
  return std::unexpected("unknown variant `" + std::string(text) + "`, expected `note` or `pdf`");
}

TEST_F(StrictColumns, EncodedColumnsGoThroughTheCallersReader) {
  auto body = [](Connection& c) {
    // The row json_null holds the four-letter text null, while the existing row called null holds
    // SQL NULL. The cases need both.
    return execute_batch(c, "INSERT INTO wrong VALUES ('kind', 'note'), ('memo', 'memo'), ('json_null', 'null');");
  };
  ASSERT_TRUE(db_->run_locked(body));

  struct Case {
    const char* row;
    bool optional;
    const char* want;  // nullptr: the internal failure
  };
  // Only SQL NULL counts as absent, and only for the optional parser. The text null still reaches
  // parse_kind, which does not know it, so json_null fails even when optional.
  const Case cases[] = {
      {"kind", false, "note"},  {"memo", false, nullptr}, {"null", false, nullptr},
      {"int", false, nullptr},  {"null", true, "absent"}, {"json_null", true, nullptr},
      {"kind", true, "note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + (c.optional ? " optional" : ""));
    auto got = read(c.row, [&](const Row& row) -> std::expected<std::string, StorageError> {
      if (c.optional) {
        auto value = parse_optional_json_column(row, 0, parse_kind);
        if (!value) return std::unexpected(value.error());
        // The outer result has already been checked; value_or unwraps the inner optional and names
        // the missing case.
        return value->value_or("absent");
      }
      return parse_enum_column(row, 0, parse_kind);
    });
    if (c.want != nullptr) {
      ASSERT_TRUE(got) << got.error().cause;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().status, 500);
      EXPECT_EQ(got.error().code, "internal_error");
    }
  }
  // The caller's own wording must survive into the cause, otherwise a bad stored value could not
  // be identified from the error.
  auto memo = read("memo", [](const Row& row) { return parse_json_column(row, 0, parse_kind); });
  ASSERT_FALSE(memo);
  EXPECT_NE(memo.error().cause.find("unknown variant `memo`"), std::string::npos) << memo.error().cause;
}

}  // namespace
}  // namespace qw::db
