/*
 * Checks how projects and their entries are stored, listed and summed up. Rows are prepared with
 * sql where the order or a bad value matters, and written through insert_project and
 * upsert_project_entry where the write itself is tested. An entry is identified by its project and
 * path, so a second write to the same pair updates the first. What the table's own rules refuse
 * comes back as an internal error.
 */
#include "db/project_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/query.h"
#include "db/store_fixture.h"
#include "json/writer.h"

namespace qw::db {
namespace {

using ProjectStatements = testing::StoreTest;

TEST_F(ProjectStatements, ProjectsAndEntriesInTheirOrder) {
  // The ids run against the creation times: p2 is older than p1, so sorting projects by id would
  // show. The file "src/a.md" goes in before its directory "src", yet must be listed after it. p3
  // has no entries, which the summaries below need.
  sql("INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t');"
      "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','import');"
      "INSERT INTO assets VALUES ('a','w','f','m',x'00','t',0);"
      "INSERT INTO projects VALUES ('p2','w','second','2025-01-01T00:00:00.000Z','u'),"
      "('p1','w','first','2025-01-02T00:00:00.000Z','u'),('p3','w','empty','2025-01-03T00:00:00.000Z','u');"
      "INSERT INTO project_entries VALUES ('p1','src/a.md','src','a.md','file','d','a','text/markdown',12,1,'ok',NULL,'u'),"
      "('p1','src','','src','directory',NULL,NULL,NULL,0,NULL,'directory',NULL,'u'),"
      "('p2','z','','z','directory',NULL,NULL,NULL,0,NULL,'directory','note','u')");
  auto projects = run([](Connection& c) { return list_projects(c, "w"); });
  ASSERT_TRUE(projects) << projects.error().cause;
  ASSERT_EQ(projects->size(), 3u);
  EXPECT_EQ(projects->at(0), (records::Project{"p2", "w", "second", "2025-01-01T00:00:00.000Z", "u"}));
  EXPECT_EQ(projects->at(1).id, "p1");
  auto entries = run([](Connection& c) { return list_workspace_project_entries(c, "w"); });
  ASSERT_TRUE(entries) << entries.error().cause;
  // The entries of p1 come before the one of p2, although p2 is first in the project list. Within
  // p1 the path decides, so "src" stands before "src/a.md".
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(entries->at(0).path, "src");
  EXPECT_EQ(entries->at(1), (records::ProjectEntry{"p1", "src/a.md", "src", "a.md", records::EntryKind::file, "d", "a",
                                                   "text/markdown", 12, 1, "ok", std::nullopt, "u"}));
  EXPECT_EQ(entries->at(2).message, "note");
  // A workspace that doesn't exist gives an empty list and no error.
  auto none = run([](Connection& c) { return list_workspace_project_entries(c, "other"); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto summaries = run([](Connection& c) {
    // The LEFT JOIN keeps projects without entries. COUNT on document_id skips NULL, so
    // directories are not counted as files. SUM over no values is NULL, which COALESCE turns into
    // 0. The project's own columns come first and the two totals last, in the order
    // project_summary_from_row is given them.
    return query_all_rows(c,
                          "SELECT p.*,COUNT(e.document_id),COALESCE(SUM(e.byte_length),0) FROM projects p "
                          "LEFT JOIN project_entries e ON e.project_id=p.id WHERE p.workspace_id=? GROUP BY p.id "
                          "ORDER BY p.created_at,p.id",
                          {"w"}, project_summary_from_row);
  });
  ASSERT_TRUE(summaries) << summaries.error().cause;
  std::vector<std::string> texts;
  for (const json::Value& summary : *summaries) texts.push_back(json::to_json_text(summary));
  // Index 1 is p1. It has two entries, but the directory has no document and a length of 0, so the
  // summary says one file and 12 bytes.
  EXPECT_EQ(texts[1], R"({"byte_length":12,"file_count":1,"project":{"created_at":"2025-01-02T00:00:00.000Z",)"
                      R"("id":"p1","name":"first","updated_at":"u","workspace_id":"w"}})");
  // p3, the project without entries, still appears with zeros. The first 33 characters end just
  // after the quote that opens the next key, which covers both totals.
  EXPECT_EQ(texts[2].substr(0, 33), R"({"byte_length":0,"file_count":0,")");

  // The table accepts -1, so the reader has to refuse it. One bad row in p2 fails the whole list,
  // including the good entries of p1.
  sql("UPDATE project_entries SET byte_length=-1 WHERE path='z'");
  auto negative = run([](Connection& c) { return list_workspace_project_entries(c, "w"); });
  ASSERT_FALSE(negative);
  testing::expect_internal(negative.error());
}

TEST_F(ProjectStatements, InsertReadAndUpsert) {
  records::Project project{"p", "w", "P", "c", "u"};
  ASSERT_TRUE(run([&](Connection& c) { return insert_project(c, project); }));
  auto read = run([](Connection& c) { return get_project(c, "p"); });
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, project);
  auto missing = run([](Connection& c) { return get_project(c, "nope"); });
  ASSERT_FALSE(missing);
  testing::expect_not_found(missing.error());
  // The workspace doesn't exist, so the foreign key refuses the row. insert_project reports this
  // as an internal error and not as "not found".
  records::Project orphan{"q", "no-such-workspace", "Q", "c", "u"};
  auto refused = run([&](Connection& c) { return insert_project(c, orphan); });
  ASSERT_FALSE(refused);
  testing::expect_internal(refused.error());

  // Two documents and two assets, because the second write below moves the entry to d2 and a2, and
  // both must exist by then.
  sql("INSERT INTO documents VALUES ('d','w','t','note',1,'{}','t','t'),('d2','w','t','note',1,'{}','t','t');"
      "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','import'),('d2',1,'t','{}','t','import');"
      "INSERT INTO assets VALUES ('a','w','f','m',x'00','t',0),('a2','w','f','m',x'00','t',0)");
  records::ProjectEntry entry{"p", "src/a.md", "src", "a.md", records::EntryKind::file, "d", "a",
                              "text/markdown", 3, 1, "ready", "note", "t1"};
  ASSERT_TRUE(run([&](Connection& c) { return upsert_project_entry(c, entry); }));
  // The second write replaces the eight file columns and keeps kind, parent_path and name.
  records::ProjectEntry replacement{"p", "src/a.md", "other", "other", records::EntryKind::file, "d2", "a2",
                                    "text/plain", 9, 4, "partial", std::nullopt, "t2"};
  // Project and path equal those of the first write, so this updates that row and adds no second
  // one.
  ASSERT_TRUE(run([&](Connection& c) { return upsert_project_entry(c, replacement); }));
  // The row keeps src, a.md and file from the first write. The empty message replaces "note" with
  // NULL: an absent value clears the column and does not mean "leave as it is".
  EXPECT_EQ(rows("SELECT * FROM project_entries"),
            (std::vector<std::string>{"p|src/a.md|src|a.md|file|d2|a2|text/plain|9|4|partial|NULL|t2"}));
  // File values over a directory break the table's CHECK.
  records::ProjectEntry folder{"p", "src", "", "src", records::EntryKind::directory, std::nullopt, std::nullopt,
                               std::nullopt, 0, std::nullopt, "directory", std::nullopt, "t"};
  ASSERT_TRUE(run([&](Connection& c) { return upsert_project_entry(c, folder); }));
  // The path now meets the directory row. An update keeps the stored kind, so the row would become
  // a directory with a document and an asset.
  records::ProjectEntry over_folder = entry;
  over_folder.path = "src";
  auto broken = run([&](Connection& c) { return upsert_project_entry(c, over_folder); });
  ASSERT_FALSE(broken);
  testing::expect_internal(broken.error());
  // The kind is read after the refused write, which shows that the directory is still there.
  auto kind = run([](Connection& c) { return project_entry_kind(c, "p", "src"); });
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, "directory");
  auto none = run([](Connection& c) { return project_entry_kind(c, "p", "zzz"); });
  // A path without an entry is a normal answer: the call succeeds and the optional inside it is
  // empty.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace qw::db
