/*
 * Opens database files in different states and checks what opening does to them: a new file gets
 * the full schema, runs left unfinished are marked interrupted, and a failure comes back as an
 * internal error. Helpers that take a path look at the file itself and not through the Database
 * under test, so they see what was really stored. Statements that depend on the connection's own
 * settings, such as foreign keys, go through execute instead.
 */
#include "db/open_database.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "db/final_schema.h"
#include "db/query.h"
#include "db/store_fixture.h"
#include "db/test_support.h"

namespace qw::db {
namespace {

using testing::column_names;
using testing::query_rows;
using testing::run_sql;
using testing::table_columns;
using testing::TempDir;

using testing::expect_internal;

// Runs one statement on the Database's own connection, the way a body does.
std::expected<std::int64_t, StorageError> execute(Database& db, const std::string& sql) {
  // The body captures sql by reference, which holds because run_locked has finished with it before
  // this function returns.
  auto body = [&](Connection& c) { return execute_statement(c, sql); };
  return db.run_locked(body);
}

TEST(OpenDatabase, NewFileGetsTheFinalSchema) {
  TempDir dir;
  const std::string path = dir.file("new.sqlite");
  auto db = open_database(path);
  ASSERT_TRUE(db) << db.error().cause;

  for (const auto& [table, columns] : testing::kFinalColumns) {
    EXPECT_EQ(column_names(path, table), columns) << table;
  }
  EXPECT_EQ(query_rows(path, testing::kIndexQuery), testing::kFinalIndexes);
  // The fields are name, type, not-null flag, default and key flag. "1 0" therefore says that
  // temporary is required and defaults to 0, and "0 -" that placement may be null and has no
  // default.
  EXPECT_EQ(table_columns(path, "assets").back(), "temporary INTEGER 1 0 0");
  EXPECT_EQ(table_columns(path, "runs").back(), "placement TEXT 0 - 0");
  // WAL mode is recorded in the file, so it can be read back by path.
  EXPECT_EQ(query_rows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(OpenDatabase, ConnectionEnforcesForeignKeysAndTheEntryRule) {
  TempDir dir;
  auto db = open_database(dir.file("db.sqlite"));
  ASSERT_TRUE(db) << db.error().cause;
  // Parents come before the rows that refer to them. The asset names its columns and leaves out
  // temporary, which then takes its default.
  const char* setup[] = {
      "INSERT INTO workspaces VALUES ('w','n','t','t')",
      "INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t')",
      "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','create')",
      "INSERT INTO assets (id,workspace_id,filename,media_type,data,created_at) VALUES ('a','w','f','m',x'','t')",
      "INSERT INTO projects VALUES ('p','w','n','t','t')",
  };
  for (const char* sql : setup) ASSERT_TRUE(execute(*db, sql)) << sql;

  struct Case {
    const char* sql;
    bool accepted;
  };
  // The delete is refused because version 1 still refers to "d". The entry cases come in pairs: f0
  // and f1 differ, apart from their names, in the imported version, 0 against 1, and dir1 and dir2
  // in whether a directory carries a document. A refusal is thus down to that one value.
  const Case cases[] = {
      {"DELETE FROM documents WHERE id='d'", false},
      {"INSERT INTO documents VALUES ('x','no-such-workspace','t','note',1,'{}','t','t')", false},
      {"INSERT INTO project_entries VALUES ('p','f0','','f0','file','d','a',NULL,1,0,'ok',NULL,'t')", false},
      {"INSERT INTO project_entries VALUES ('p','dir1','','dir1','directory','d',NULL,NULL,0,NULL,'ok',NULL,'t')",
       false},
      {"INSERT INTO project_entries VALUES ('p','f1','','f1','file','d','a',NULL,1,1,'ok',NULL,'t')", true},
      {"INSERT INTO project_entries VALUES ('p','dir2','','dir2','directory',NULL,NULL,NULL,0,NULL,'ok',NULL,'t')",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    auto result = execute(*db, c.sql);
    EXPECT_EQ(result.has_value(), c.accepted);
    if (!result) expect_internal(result.error());
  }
}

TEST(OpenDatabase, MarksUnfinishedRunsInterruptedOnEveryStart) {
  TempDir dir;
  const std::string path = dir.file("runs.sqlite");
  // The Database is a temporary and is gone at the end of the statement, so the schema exists and
  // the file is closed before the fixture rows go in.
  ASSERT_TRUE(open_database(path));
  run_sql(path, testing::read_fixture("rows.sql"));
  const auto other_runs_before =
      query_rows(path, "SELECT * FROM runs WHERE status NOT IN ('queued','running') ORDER BY id");

  // The time is taken from SQLite in the format that updated_at uses, before and after the second
  // start. The three values can then be compared as text.
  const auto before = query_rows(path, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ','now')").front();
  ASSERT_TRUE(open_database(path));
  const auto after = query_rows(path, "SELECT strftime('%Y-%m-%dT%H:%M:%fZ','now')").front();

  const auto marked = query_rows(
      path, "SELECT id, status, error, answer FROM runs WHERE id IN ('run-queued','run-running') ORDER BY id");
  // Status and error are replaced, but the answer stays: the running run keeps its "partial" text,
  // and the queued one has none to keep.
  EXPECT_EQ(marked, (std::vector<std::string>{
                        "run-queued|interrupted|服务进程中断，请根据已保存上下文重新发起|",
                        "run-running|interrupted|服务进程中断，请根据已保存上下文重新发起|partial"}));
  for (const std::string& updated_at :
       query_rows(path, "SELECT updated_at FROM runs WHERE status='interrupted'")) {
    // A form such as 2025-01-01T00:00:00.000Z has 24 characters. Text order equals time order only
    // at equal width, so the length is checked before the range.
    EXPECT_EQ(updated_at.size(), 24u) << updated_at;
    EXPECT_LE(before, updated_at);
    EXPECT_GE(after, updated_at);
  }
  EXPECT_EQ(query_rows(path, "SELECT * FROM runs WHERE id IN ('run-done','run-failed') ORDER BY id"),
            other_runs_before);

  // Another start finds no queued or running row left, so it must change nothing, not even
  // updated_at on the runs it marked earlier.
  const auto everything = query_rows(path, "SELECT * FROM runs ORDER BY id");
  ASSERT_TRUE(open_database(path));
  EXPECT_EQ(query_rows(path, "SELECT * FROM runs ORDER BY id"), everything);
}

TEST(OpenDatabase, FailuresAreInternalErrors) {
  TempDir dir;
  const std::string garbage = dir.file("garbage.sqlite");
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // it is opened.
  std::ofstream(garbage) << std::string(4096, 'x');

  // SQLite creates a missing file but not a missing folder. The last path has a NUL inside: passed
  // on as a C string it would end at "nul" and open a different file without any error, so it has
  // to be refused.
  const std::string paths[] = {
      dir.file("missing-folder/db.sqlite"),
      garbage,
      dir.file("nul") + std::string(1, '\0') + "x",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    auto db = open_database(path);
    ASSERT_FALSE(db);
    expect_internal(db.error());
  }
}

// A migration that fails inside its transaction leaves the file as it was, so the next start
// tries it again.
TEST(OpenDatabase, FailedMigrationLeavesTheFileUnchanged) {
  TempDir dir;
  const std::string path = dir.file("broken.sqlite");
  // The file is given a placement column before the migration runs, so the step that adds this
  // column meets one that is already there and fails.
  run_sql(path, testing::read_fixture("schema_run_canvas_proposal.sql") +
                    "ALTER TABLE runs ADD COLUMN placement TEXT;\n" + testing::read_fixture("rows.sql"));
  const auto runs_columns = table_columns(path, "runs");
  const auto runs_rows = query_rows(path, "SELECT * FROM runs ORDER BY id");

  auto db = open_database(path);
  ASSERT_FALSE(db);
  expect_internal(db.error());
  // Columns are compared as well as rows, because schema changes in SQLite are part of the
  // transaction and have to be rolled back with it.
  EXPECT_EQ(table_columns(path, "runs"), runs_columns);
  EXPECT_EQ(query_rows(path, "SELECT * FROM runs ORDER BY id"), runs_rows);
}

}  // namespace
}  // namespace qw::db
