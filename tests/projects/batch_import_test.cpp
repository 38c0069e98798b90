/*
 * Checks which problems in a batch import are reported per file and which undo the whole batch.
 * apply() builds the converted files and runs the import, statuses() shortens a successful answer
 * to one string per file, and state() takes a snapshot for comparison around a batch that must
 * leave nothing behind. A file whose path conflicts becomes a result while the others are stored.
 * A conflict in the folder list, a storage error or an unknown project fails the call and must
 * leave the snapshot as it was.
 */
#include "projects/batch_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "project_import_fixture.h"

namespace qw::projects {
namespace {

class BatchImport : public testing::ProjectStoreTest {
 protected:
  // Each file's bytes contain its path, so no two different paths in a batch carry the same
  // content.
  std::expected<json::Value, db::StorageError> apply(std::vector<std::string> directories,
                                                     std::vector<std::string> paths, std::string project = "p") {
    std::vector<ProjectConversion> files;
    for (const std::string& path : paths) {
      files.push_back({records::ImportFile{path, path, std::nullopt}, converted(path, "bytes of " + path)});
    }
    return run([&](db::Connection& c) { return apply_project_import(c, project, directories, files); });
  }

  // Needs a successful answer: the lookups are dereferenced without a check, so callers assert
  // success first.
  std::vector<std::string> statuses(const json::Value& answer) {
    std::vector<std::string> found;
    for (const json::Value& result : answer.find("results")->as_array()) {
      found.push_back(result.find("path")->as_string() + ":" + result.find("status")->as_string());
    }
    return found;
  }

  // Everything a batch may write, to compare before and after a rolled-back one.
  std::vector<std::string> state() {
    // The two updated_at values are included so that a failed batch which changed only a timestamp
    // would also show.
    return rows("SELECT 'entries',COUNT(*) FROM project_entries UNION ALL SELECT 'documents',COUNT(*) FROM documents "
                "UNION ALL SELECT 'versions',COUNT(*) FROM document_versions UNION ALL SELECT 'assets',COUNT(*) FROM "
                "assets UNION ALL SELECT updated_at,'' FROM projects UNION ALL SELECT updated_at,'' FROM workspaces");
  }
};

// The first entry already needs a, a/b and a/b/c, so the shorter path and the repeat after it must
// add no rows. Ordering by rowid shows that parents are inserted before their children.
TEST_F(BatchImport, FolderListAloneMakesEveryFolder) {
  auto answer = apply({"a/b/c", "a/b", "a/b/c"}, {});
  ASSERT_TRUE(answer) << answer.error().cause;
  EXPECT_TRUE(answer->find("results")->as_array().empty());
  EXPECT_EQ(rows("SELECT path,text_status,byte_length FROM project_entries ORDER BY rowid"),
            (std::vector<std::string>{"a|directory|0", "a/b|directory|0", "a/b/c|directory|0"}));
  std::string stored = one("SELECT updated_at FROM projects");
  EXPECT_NE(stored, "2025-01-01T00:00:00.000Z");
  // The project in the answer must carry the new timestamp, not the one from before the batch.
  EXPECT_EQ(answer->find("project")->find("updated_at")->as_string(), stored);
  EXPECT_NE(one("SELECT updated_at FROM workspaces"), "2025-01-01T00:00:00.000Z");
  EXPECT_TRUE(json::to_json_text(*answer).starts_with(R"({"project":{"created_at":)"));
}

// "x" is both a listed folder and a file. Folders are made first, so it is the file that
// conflicts. Results keep the order of the files, and last.md shows that the batch goes on after
// two conflicts.
TEST_F(BatchImport, PerFileConflictsAreResultsAndTheRestCommits) {
  ASSERT_TRUE(import("a", "a file"));
  auto answer = apply({"x"}, {"first.md", "a/b.md", "x", "last.md"});
  ASSERT_TRUE(answer) << answer.error().cause;
  EXPECT_EQ(statuses(*answer),
            (std::vector<std::string>{"first.md:imported", "a/b.md:conflict", "x:conflict", "last.md:imported"}));
  const json::Array& results = answer->find("results")->as_array();
  EXPECT_EQ(json::to_json_text(results[1]),
            R"({"error":{"code":"path_conflict","details":null,"message":"a 已保存为文件"},"path":"a/b.md",)"
            R"("status":"conflict"})");
  // Here the path itself is a folder, while a/b.md above failed because its parent "a" is a file,
  // so the messages differ.
  EXPECT_EQ(json::to_json_text(*results[2].find("error")),
            R"({"code":"path_conflict","details":null,"message":"此路径已保存为目录"})");
  EXPECT_EQ(rows("SELECT path FROM project_entries ORDER BY path"),
            (std::vector<std::string>{"a", "first.md", "last.md", "x"}));
}

TEST_F(BatchImport, OnlyConflictsStillCommitTheTimestamps) {
  ASSERT_TRUE(import("a", "a file"));
  // A marker value that no real timestamp equals makes any update visible, however soon it follows
  // the import.
  sql("UPDATE projects SET updated_at='old';UPDATE workspaces SET updated_at='old'");
  auto answer = apply({}, {"a/b.md"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(statuses(*answer), (std::vector<std::string>{"a/b.md:conflict"}));
  EXPECT_NE(one("SELECT updated_at FROM projects"), "old");
  EXPECT_NE(one("SELECT updated_at FROM workspaces"), "old");
}

// Unlike a conflicting file, a conflicting folder is an error of the call. "new" stands before
// "a/b" in the list, so the unchanged state also covers a folder that could already have been
// made.
TEST_F(BatchImport, AListedFolderStoredAsAFileFailsTheWholeBatch) {
  ASSERT_TRUE(import("a", "a file"));
  std::vector<std::string> before = state();
  auto answer = apply({"new", "a/b"}, {"c.md"});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().status, 409);
  EXPECT_EQ(answer.error().code, "path_conflict");
  EXPECT_EQ(answer.error().message, "a 已保存为文件");
  EXPECT_EQ(state(), before);
}

TEST_F(BatchImport, AStorageFailureHalfWayRollsBackTheBatch) {
  // A document's title is the project name, a slash and the path, so the trigger hits the third of
  // five files. The folder, a.md and b.md come before it and must be undone.
  sql("CREATE TRIGGER fail_third BEFORE INSERT ON documents WHEN NEW.title='P/c.md' "
      "BEGIN SELECT RAISE(ABORT,'injected'); END");
  std::vector<std::string> before = state();
  auto answer = apply({"dir"}, {"a.md", "b.md", "c.md", "d.md", "e.md"});
  ASSERT_FALSE(answer);
  db::testing::expect_internal(answer.error());
  EXPECT_EQ(state(), before);
}

TEST_F(BatchImport, UnknownProjectWritesNothing) {
  std::vector<std::string> before = state();
  // An empty batch has no row to insert that could reveal the missing project, so the project must
  // be looked up even then.
  auto answer = apply({}, {}, "nope");
  ASSERT_FALSE(answer);
  db::testing::expect_not_found(answer.error());
  auto with_files = apply({"d"}, {"a.md"}, "nope");
  ASSERT_FALSE(with_files);
  db::testing::expect_not_found(with_files.error());
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace qw::projects
