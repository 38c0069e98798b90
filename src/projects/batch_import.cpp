/*
 * Writes a converted batch into one project as a single database change. The listed folders go
 * first and the files after them, and both loops share one set of confirmed folders, so a file
 * whose parent was listed needs no folder query of its own. A file's 409 is kept as a result and
 * the loop goes on; other errors return before the commit. The project's time and its workspace
 * are updated last, once the files are through.
 */
#include "projects/batch_import.h"

#include <utility>

#include "db/project_statements.h"
#include "db/storage_api_error.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "projects/project_file_import.h"
#include "util/time.h"

namespace qw::projects {

namespace {

constexpr std::uint16_t kConflictStatus = 409;

json::Value conflict_result(const db::StorageError& failure, std::string_view path) {
  error::ApiError error = db::api_error_from_sqlite(failure);
  return json::Value(json::Object{
      {"error", json::Value(json::Object{{"code", json::Value(error.code)},
                                         {"details", std::move(error.details)},
                                         {"message", json::Value(std::move(error.message))}})},
      {"path", json::Value(path)},
      {"status", json::Value("conflict")},
  });
}

}  // namespace

std::expected<json::Value, db::StorageError> apply_project_import(db::Connection& connection,
                                                                  std::string_view project_id,
                                                                  const std::vector<std::string>& directories,
                                                                  std::vector<ProjectConversion>& files) {
  // Each early return below leaves without reaching commit(), and that is what undoes the rows
  // written so far.
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return std::unexpected(transaction.error());
  auto project = db::get_project(connection, project_id);
  if (!project) return std::unexpected(project.error());

  ConfirmedFolders confirmed;
  for (const std::string& directory : directories) {
    // Unlike in the file loop, a 409 is not turned into a result here: a listed folder that is
    // stored as a file ends the whole batch.
    if (auto ensured = ensure_project_directory(connection, project->id, directory, confirmed); !ensured) {
      return std::unexpected(ensured.error());
    }
  }
  json::Array results;
  for (ProjectConversion& file : files) {
    auto result = import_project_file(connection, *project, file.entry, file.converted, confirmed);
    if (result) {
      results.push_back(std::move(*result));
    } else if (result.error().status == kConflictStatus) {
      // The conflicts import_project_file raises itself come before its first asset or document
      // write, so going on leaves no half-imported file in the transaction.
      results.push_back(conflict_result(result.error(), file.entry.path));
    } else {
      return std::unexpected(result.error());
    }
  }

  // Set on the record first, so that the stored row and the project in the answer carry the same
  // reading.
  project->updated_at = util::now_rfc3339();
  if (auto moved = db::set_project_updated_at(connection, project->id, project->updated_at); !moved) {
    return std::unexpected(moved.error());
  }
  if (auto touched = db::touch_workspace(connection, project->workspace_id); !touched) {
    return std::unexpected(touched.error());
  }
  if (auto committed = transaction->commit(); !committed) return std::unexpected(committed.error());
  // Emplaced, not listed: an initializer list would copy every file's result.
  json::Object answer;
  answer.emplace("project", records::project_to_value(*project));
  answer.emplace("results", std::move(results));
  return json::Value(std::move(answer));
}

}  // namespace qw::projects
