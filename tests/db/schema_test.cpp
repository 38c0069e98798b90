/*
 * Builds database files in older layouts from SQL fixtures, opens them with open_database and
 * checks that the layout becomes the final one while the old rows survive. A newly created file
 * serves as the reference for column types, keys and foreign keys. The old contents must be
 * captured before opening, because opening is what migrates. A separate test checks the text form
 * of the schema batch.
 */
#include "db/schema.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "db/final_schema.h"
#include "db/open_database.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

using testing::column_names;
using testing::query_rows;
using testing::read_fixture;
using testing::run_sql;
using testing::table_columns;
using testing::TempDir;

std::string join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

std::vector<std::string> tables(const std::string& path) {
  return query_rows(path, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
}

// Everything about a table that statements rely on: columns with types, NOT NULL, defaults and
// keys, and its foreign keys.
std::vector<std::string> table_shape(const std::string& path, const std::string& table) {
  auto shape = table_columns(path, table);
  // The names table, from and to are SQL keywords, hence the quotes. Sorting by id and seq gives a
  // stable order, and the prefix keeps foreign keys apart from columns in the combined list.
  for (auto& key : query_rows(path, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('" +
                                        table + "') ORDER BY id, seq")) {
    shape.push_back("fk " + key);
  }
  return shape;
}

// The rows of every table, by the columns the table had before migrating. Runs that were
// unfinished are left out: every start marks them.
std::map<std::string, std::vector<std::string>> contents(
    const std::string& path, const std::map<std::string, std::vector<std::string>>& columns) {
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& [table, names] : columns) {
    // Naming the old columns keeps any column added by migration out of the comparison.
    std::string sql = "SELECT " + join(names) + " FROM " + table;
    if (table == "runs") sql += " WHERE id NOT IN ('run-queued','run-running')";
    // Sorting by position works for tables with different column names, but needs at least two
    // columns in each.
    rows[table] = query_rows(path, sql + " ORDER BY 1, 2");
  }
  return rows;
}

// The parameter is the file name of the fixture that creates one older layout.
class Migrations : public ::testing::TestWithParam<const char*> {};

TEST_P(Migrations, OlderFileEndsWithTheFinalSchemaAndKeepsItsRows) {
  TempDir dir;
  const std::string reference = dir.file("reference.sqlite");
  // Opening a path with no file yet creates the final schema there; the handle is dropped at once,
  // and later checks read the file by path.
  ASSERT_TRUE(open_database(reference));

  const std::string path = dir.file("old.sqlite");
  run_sql(path, read_fixture(GetParam()) + read_fixture("rows.sql"));
  std::map<std::string, std::vector<std::string>> old_columns;
  // Both the column lists and the rows have to be taken here, before open_database changes the
  // file.
  for (const std::string& table : tables(path)) old_columns[table] = column_names(path, table);
  const auto old_rows = contents(path, old_columns);

  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error().cause;

  EXPECT_EQ(tables(path), tables(reference));
  // The fixed list catches a column change that would affect the migrated and the fresh file
  // alike; the comparison with the reference adds types, defaults and keys.
  for (const auto& [table, columns] : testing::kFinalColumns) {
    EXPECT_EQ(column_names(path, table), columns) << table;
    EXPECT_EQ(table_shape(path, table), table_shape(reference, table)) << table;
  }
  EXPECT_EQ(query_rows(path, testing::kIndexQuery), testing::kFinalIndexes);
  EXPECT_EQ(contents(path, old_columns), old_rows);

  // Columns that an older layout lacked must end up with neutral values: NULL endpoints here, and
  // 0 for temporary below.
  EXPECT_EQ(query_rows(path, "SELECT id, source_ref, target_ref FROM relations ORDER BY id"),
            (std::vector<std::string>{"r1|NULL|NULL", "r2|NULL|NULL"}));
  EXPECT_EQ(query_rows(path, "SELECT id, data, temporary FROM assets"),
            std::vector<std::string>{"a1|x'00ff'|0"});
  // coalesce gives NULL only when all three columns are NULL, and DISTINCT folds the runs into one
  // row, so a single NULL covers every run.
  EXPECT_EQ(query_rows(path, "SELECT DISTINCT coalesce(canvas_proposal_id, origin, placement) FROM runs"),
            std::vector<std::string>{"NULL"});
  EXPECT_EQ(query_rows(path, "PRAGMA foreign_key_check"), std::vector<std::string>{});

  // Nothing is migrated twice: a second start leaves the layout as it is.
  const auto layout = query_rows(path, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
  db = open_database(path);
  ASSERT_TRUE(db) << db.error().cause;
  EXPECT_EQ(query_rows(path, "SELECT type, name, sql FROM sqlite_master ORDER BY name"), layout);
}

// Each older layout is a separate starting point. A new layout change needs the previous layout's
// fixture added here to be covered.
INSTANTIATE_TEST_SUITE_P(EveryOlderLayout, Migrations,
                         ::testing::Values("schema_initial.sql", "schema_run_canvas_proposal.sql",
                                           "schema_run_origin.sql", "schema_asset_temporary.sql",
                                           "schema_relation_endpoints.sql"));

TEST(SchemaBatch, EveryStatementEndsWithSemicolonAndCrLf) {
  const std::string_view batch = schema_batch();
  ASSERT_TRUE(batch.ends_with(";\r\n"));
  std::size_t statements = 0;
  // The search resumes one character after each match, so each terminator is counted once.
  for (std::size_t pos = batch.find(";\r\n"); pos != std::string_view::npos; pos = batch.find(";\r\n", pos + 1)) {
    ++statements;
  }
  // two settings, thirteen tables and seven indexes
  EXPECT_EQ(statements, 22u);
  // The first line feed must belong to the first CRLF pair: with the carriage return at position
  // 20, the line feed has to be at 21. A bare line feed earlier in the batch would break the
  // equality.
  EXPECT_EQ(batch.find('\n'), batch.find("\r\n") + 1);
}

}  // namespace
}  // namespace qw::db
