/*
 * Checks the import of one file into a project, and the creation of the folders above it, against
 * a real store. The main test walks one document through a fixed list of steps in which each
 * depends on the versions, asset and metadata left by those before it, so steps cannot be
 * reordered or dropped alone. Bytes equal to the last import change nothing. Different bytes are
 * stored if nobody has edited the document since, or if the caller names its current version;
 * otherwise the import is refused. The remaining tests cover dangling rows, the set of confirmed
 * folders and the exact columns of a new entry.
 */
#include "projects/project_file_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "project_import_fixture.h"

namespace qw::projects {
namespace {

using FileImport = testing::ProjectStoreTest;

// What happens to the document between two imports.
enum class Before { nothing, edit, editor_initialize, user_key };

// The change named by before is made first, then path and bytes are imported. The last two fields
// describe docs/a.md even when the step imports another path, so a step aimed elsewhere also
// proves that this document was left alone.
struct Step {
  std::string_view name;
  Before before;
  std::string path;
  std::string bytes;
  // Empty when the caller names no version. It matters only when the bytes of a stored file
  // change: the table passes 99 with equal bytes and 7 with a new file, and neither is refused.
  std::optional<std::int64_t> expected_version;
  std::string want_status;  // "imported", "updated", "unchanged", or the failure's code
  std::string want_message;  // of a failure
  std::int64_t want_version;  // docs/a.md's current_version afterwards
  std::size_t want_sources;  // the length of its "source_versions" afterwards
};

// One fixture project walked through every row of the decision table, in order.
const Step kSteps[] = {
    {"new file", Before::nothing, "docs/a.md", "one", std::nullopt, "imported", "", 1, 1},
    {"same bytes", Before::nothing, "docs/a.md", "one", std::nullopt, "unchanged", "", 1, 1},
    {"same bytes after an edit, a wrong expected version", Before::edit, "docs/a.md", "one", 99, "unchanged", "", 2,
     1},
    {"changed bytes after an edit", Before::nothing, "docs/a.md", "two", std::nullopt, "version_conflict",
     "内容已更新，请读取当前版本后提交", 2, 1},
    {"changed bytes, a stale expected version", Before::nothing, "docs/a.md", "two", 1, "version_conflict",
     "内容已更新，请读取当前版本后提交", 2, 1},
    {"changed bytes naming the current version", Before::user_key, "docs/a.md", "two", 2, "updated", "", 3, 2},
    {"changed bytes, not edited since", Before::nothing, "docs/a.md", "three", std::nullopt, "updated", "", 4, 3},
    {"changed bytes after an editor initialisation only", Before::editor_initialize, "docs/a.md", "four",
     std::nullopt, "updated", "", 6, 4},
    {"a file where a folder is", Before::nothing, "docs", "x", std::nullopt, "path_conflict", "此路径已保存为目录", 6,
     4},
    {"a file below a file", Before::nothing, "docs/a.md/b.md", "x", std::nullopt, "path_conflict",
     "docs/a.md 已保存为文件", 6, 4},
    {"an expected version on a new file", Before::nothing, "b.md", "x", 7, "imported", "", 6, 4},
};

TEST_F(FileImport, DecisionTable) {
  ASSERT_GT(std::size(kSteps), 0u);
  // Filled by the first step, which imports docs/a.md. The SQL of all later steps relies on it.
  std::string document_id;
  // Copies the current version's row under the next number and then moves current_version on. The
  // insert must come first because it finds the row to copy through current_version: at 1 it
  // writes row 2, and only then does the document point to 2.
  auto add_version = [&](std::string_view reason) {
    sql("INSERT INTO document_versions SELECT document_id,version+1,title,content,created_at,'" + std::string(reason) +
        "' FROM document_versions WHERE document_id='" + document_id +
        "' AND version=(SELECT current_version FROM documents WHERE id='" + document_id +
        "');UPDATE documents SET current_version=current_version+1 WHERE id='" + document_id + "'");
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    switch (step.before) {
      case Before::nothing:
        break;
      case Before::edit:
        // Takes the document from version 1 to 2. From here on, changed bytes conflict until a
        // step names version 2, which then writes version 3.
        add_version("edit");
        break;
      case Before::editor_initialize:
        // Takes the document from version 4 to 5. This reason does not count as an edit, so the
        // import that follows passes without an expected version and writes 6.
        add_version("editor-initialize");
        break;
      case Before::user_key:
        // Plants a key the import does not own and spoils one that it does. The checks after the
        // loop expect the first to survive and the second to be back at docs/a.md.
        sql("UPDATE documents SET metadata=json_set(metadata,'$.note','mine','$.relative_path','old') WHERE id='" +
            document_id + "'");
        break;
    }
    // Both counts go into one string, such as "1/2" for one asset and two versions, so a change in
    // either shows.
    std::string counts_before = one("SELECT (SELECT COUNT(*) FROM assets)||'/'||(SELECT COUNT(*) FROM document_versions)");
    auto result = import(step.path, step.bytes, step.expected_version);
    std::string counts_after = one("SELECT (SELECT COUNT(*) FROM assets)||'/'||(SELECT COUNT(*) FROM document_versions)");
    bool writes = step.want_status == "imported" || step.want_status == "updated";
    if (writes) {
      EXPECT_NE(counts_before, counts_after);
    } else {
      // Holds for refused imports as well as unchanged ones: a conflict must not leave behind an
      // asset for the rejected bytes.
      EXPECT_EQ(counts_before, counts_after);
    }
    if (step.want_status == "imported" || step.want_status == "updated" || step.want_status == "unchanged") {
      ASSERT_TRUE(result) << result.error().message << result.error().cause;
      EXPECT_EQ(result->find("status")->as_string(), step.want_status);
      EXPECT_EQ(result->find("path")->as_string(), step.path);
      const json::Value& entry = *result->find("entry");
      EXPECT_EQ(entry.find("path")->as_string(), step.path);
      // Only this path may set document_id, or the import of b.md would turn the checks below to
      // the wrong document.
      if (step.path == "docs/a.md") {
        document_id = entry.find("document_id")->as_string();
        // Only a step that writes ties imported_version to want_version. For an unchanged step the
        // current version can come from an edit, as in the third step, where 2 is the edit's
        // number and not an import's.
        EXPECT_EQ(entry.find("imported_version")->as_unsigned(), writes ? std::uint64_t(step.want_version)
                                                                        : entry.find("imported_version")->as_unsigned());
        EXPECT_EQ(one("SELECT asset_id FROM project_entries WHERE path='docs/a.md'"),
                  entry.find("asset_id")->as_string());
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().status, 409);
      EXPECT_EQ(result.error().code, step.want_status);
      EXPECT_EQ(result.error().message, step.want_message);
      // The refusal carries the version now stored, 2 in both conflict steps, which is the number
      // a later step names to get through.
      if (step.want_status == "version_conflict") {
        EXPECT_EQ(result.error().current_version, step.want_version);
      }
    }
    // Checked after every step, failed ones included, so a refused import that still moved the
    // version or added a source is caught at that step.
    EXPECT_EQ(one("SELECT current_version FROM documents WHERE id='" + document_id + "'"),
              std::to_string(step.want_version));
    EXPECT_EQ(one("SELECT json_array_length(metadata,'$.source_versions') FROM documents WHERE id='" + document_id + "'"),
              std::to_string(step.want_sources));
  }

  // The title and kind stay, the user's key survives, the import keys follow the last import, and
  // every import is listed with the version it wrote.
  EXPECT_EQ(one("SELECT title||'|'||kind FROM documents WHERE id='" + document_id + "'"), "P/docs/a.md|document");
  EXPECT_EQ(one("SELECT json_extract(metadata,'$.note')||'|'||json_extract(metadata,'$.relative_path')||'|'||"
                "json_extract(metadata,'$.project_id')||'|'||json_extract(metadata,'$.source_filename') "
                "FROM documents WHERE id='" + document_id + "'"),
            "mine|docs/a.md|p|a.md");
  // The left join keeps a source whose asset is missing as a row with NULL instead of dropping it.
  // Versions 2 and 5 are absent because the test added them, not an import.
  EXPECT_EQ(rows("SELECT json_extract(s.value,'$.version'),json_extract(s.value,'$.asset_id')=a.id FROM documents d,"
                 "json_each(d.metadata,'$.source_versions') s LEFT JOIN assets a ON a.id=json_extract(s.value,'$.asset_id') "
                 "WHERE d.id='" + document_id + "'"),
            (std::vector<std::string>{"1|1", "3|1", "4|1", "6|1"}));
  // The document's metadata and the project entry each name the latest asset, and both must have
  // moved to the last import.
  EXPECT_EQ(one("SELECT json_extract(metadata,'$.source_asset_id')=(SELECT asset_id FROM project_entries WHERE "
                "path='docs/a.md') FROM documents WHERE id='" + document_id + "'"),
            "1");
  EXPECT_EQ(rows("SELECT version,reason FROM document_versions WHERE document_id='" + document_id + "' ORDER BY version"),
            (std::vector<std::string>{"1|project-import", "2|edit", "3|project-import", "4|project-import",
                                      "5|editor-initialize", "6|project-import"}));
}

TEST_F(FileImport, UnchangedKeepsTheEntryAsStored) {
  ASSERT_TRUE(import("a.md", "same"));
  // The marker shows that the entry is not rewritten, not even with equal values and a fresh
  // timestamp.
  sql("UPDATE project_entries SET updated_at='kept' WHERE path='a.md'");
  auto again = import("a.md", "same");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->find("entry")->find("updated_at")->as_string(), "kept");
  EXPECT_EQ(one("SELECT updated_at FROM project_entries WHERE path='a.md'"), "kept");
}

// The entry is still found, but one of the rows it points to is gone. The second import brings
// different bytes, so it cannot end as a plain repeat.
TEST_F(FileImport, MissingAssetOrDocumentIsNotFound) {
  ASSERT_TRUE(import("a.md", "one"));
  // The foreign keys would refuse the delete, so they are switched off on the test's connection.
  sql("PRAGMA foreign_keys=OFF;UPDATE project_entries SET asset_id='gone' WHERE path='a.md'");
  auto missing_asset = import("a.md", "two");
  ASSERT_FALSE(missing_asset);
  db::testing::expect_not_found(missing_asset.error());

  // b.md keeps its asset, so only the missing document can cause this failure.
  ASSERT_TRUE(import("b.md", "one"));
  sql("PRAGMA foreign_keys=OFF;UPDATE project_entries SET document_id='gone' WHERE path='b.md'");
  auto missing_document = import("b.md", "two");
  ASSERT_FALSE(missing_document);
  db::testing::expect_not_found(missing_document.error());
}

TEST_F(FileImport, FoldersAreMadeTopDownAndConfirmedOnce) {
  ConfirmedFolders confirmed;
  // The set is passed by reference, so what one call confirms is still known to the next call
  // given the same set.
  auto ensure = [&](ConfirmedFolders& set) {
    return run([&](db::Connection& c) { return ensure_project_directory(c, "p", "x/y/z", set); });
  };
  ASSERT_TRUE(ensure(confirmed));
  // Insertion order shows each parent made before its child. A top-level folder has an empty
  // parent_path, and folders have no document.
  EXPECT_EQ(rows("SELECT path,parent_path,name,kind,byte_length,text_status,document_id FROM project_entries "
                 "ORDER BY rowid"),
            (std::vector<std::string>{"x||x|directory|0|directory|NULL", "x/y|x|y|directory|0|directory|NULL",
                                      "x/y/z|x/y|z|directory|0|directory|NULL"}));
  // A confirmed folder is not looked up again: a row removed behind the set's back stays removed.
  sql("DELETE FROM project_entries WHERE path='x/y/z'");
  ASSERT_TRUE(ensure(confirmed));
  EXPECT_EQ(rows("SELECT path FROM project_entries ORDER BY path"), (std::vector<std::string>{"x", "x/y"}));
  // An empty set forces a lookup of every level: x and x/y are found, and x/y/z is made again. All
  // three are then confirmed, whether found or created.
  ConfirmedFolders fresh;
  ASSERT_TRUE(ensure(fresh));
  EXPECT_EQ(rows("SELECT path FROM project_entries ORDER BY path"), (std::vector<std::string>{"x", "x/y", "x/y/z"}));
  EXPECT_EQ(fresh.size(), 3u);
  // The empty path stands for the project's root, which has no entry: the call succeeds and
  // confirms nothing.
  ASSERT_TRUE(run([&](db::Connection& c) { return ensure_project_directory(c, "p", "", fresh); }));
  EXPECT_EQ(fresh.size(), 3u);
}

// Importing x/y makes the folder x and stores y as a file. The walk down to x/y/z meets that file
// at the second level and must stop there without adding a row.
TEST_F(FileImport, AFolderStoredAsAFileStopsBelowIt) {
  ASSERT_TRUE(import("x/y", "file"));
  auto ensured = run([&](db::Connection& c) {
    ConfirmedFolders confirmed;
    return ensure_project_directory(c, "p", "x/y/z", confirmed);
  });
  ASSERT_FALSE(ensured);
  EXPECT_EQ(ensured.error().status, 409);
  EXPECT_EQ(ensured.error().code, "path_conflict");
  EXPECT_EQ(ensured.error().message, "x/y 已保存为文件");
  EXPECT_EQ(rows("SELECT path,kind FROM project_entries ORDER BY path"),
            (std::vector<std::string>{"x|directory", "x/y|file"}));
}

TEST_F(FileImport, NewFileEntryAndDocument) {
  auto result = import("docs/a.md", "# A\n");
  ASSERT_TRUE(result);
  std::string id = result->find("entry")->find("document_id")->as_string();
  EXPECT_EQ(one("SELECT title||'|'||current_version FROM documents WHERE id='" + id + "'"), "P/docs/a.md|1");
  EXPECT_EQ(one("SELECT reason FROM document_versions WHERE document_id='" + id + "'"), "project-import");
  // COALESCE is needed because joining a NULL message with || would make the whole text NULL. The
  // byte length is 4: "#", a space, "A" and the newline.
  EXPECT_EQ(one("SELECT parent_path||'|'||name||'|'||kind||'|'||media_type||'|'||byte_length||'|'||imported_version||"
                "'|'||text_status||'|'||COALESCE(message,'NULL') FROM project_entries WHERE path='docs/a.md'"),
            "docs|a.md|file|text/markdown|4|1|ready|NULL");
  EXPECT_EQ(one("SELECT temporary FROM assets"), "0");
  // Keys of a value come out sorted.
  std::string text = json::to_json_text(*result);
  // With sorted keys "entry" comes first and "status" last, so checking the start and the tail
  // covers the outer object without spelling out generated ids.
  EXPECT_TRUE(text.starts_with(R"({"entry":{"asset_id":")")) << text;
  EXPECT_NE(text.find(R"(,"path":"docs/a.md","status":"imported"})"), std::string::npos) << text;
}

}  // namespace
}  // namespace qw::projects
