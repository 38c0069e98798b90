/*
 * Gives project import tests a store seeded with a project and a helper that runs an import end to
 * end. The helper converts the bytes, opens a transaction, imports and commits, then hands back
 * the import's own result. Tests can then read the stored rows back through the query helper.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "convert/convert_file.h"
#include "db/store_fixture.h"
#include "db/transaction.h"
#include "json/value.h"
#include "projects/project_file_import.h"
#include "records/workspace.h"
#include "records/workspace_input.h"

namespace qw::projects::testing {

// Workspace "w" with the empty project "p" named "P".
class ProjectStoreTest : public db::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    sql("INSERT INTO projects VALUES ('p','w','P','2025-01-01T00:00:00.000Z','2025-01-01T00:00:00.000Z')");
  }

  static convert::ConvertedFile converted(std::string_view path, std::string_view bytes) {
    // Keeps what follows the last slash, so "a/b.txt" gives "b.txt"; a path without a slash is
    // taken whole.
    std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
    return convert::convert_imported_file(std::string(name), "application/octet-stream", std::string(bytes));
  }

  // One file imported in a transaction of its own, committed whatever the outcome (as the batch
  // keeps what a conflicting file wrote).
  std::expected<json::Value, db::StorageError> import(std::string path, std::string_view bytes,
                                                      std::optional<std::int64_t> expected_version = std::nullopt) {
    records::ImportFile file{"f", std::move(path), expected_version};
    convert::ConvertedFile conversion = converted(file.path, bytes);
    return run([&](db::Connection& c) -> std::expected<json::Value, db::StorageError> {
      auto transaction = db::Transaction::begin(c);
      if (!transaction) return std::unexpected(transaction.error());
      // Starts empty for each import, so no confirmation carries over to the next call.
      ConfirmedFolders confirmed;
      auto result = import_project_file(c, project_, file, conversion, confirmed);
      // Runs even when result holds an error; a failed commit replaces that result.
      if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
      return result;
    });
  }

  std::string one(const std::string& query) {
    auto found = rows(query);
    // Not an assertion, since the function must still return a string; with no row it gives an
    // empty one.
    EXPECT_EQ(found.size(), 1u) << query;
    return found.empty() ? "" : found[0];
  }

  // Must match the row SetUp inserts.
  records::Project project_{"p", "w", "P", "2025-01-01T00:00:00.000Z", "2025-01-01T00:00:00.000Z"};
};

}  // namespace qw::projects::testing
