#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"

// The reads of projects and their entries that the workspace snapshot and the workspace detail
// make. Neither function touches the workspace or opens a transaction.
namespace qw::db {

// A Project from columns 0 to 4 of a `projects` row.
std::expected<records::Project, StorageError> project_from_row(const Row& row);

// A ProjectEntry from one `project_entries` row (13 columns in table order). `kind` is read first:
// exactly "file" is a file, any other text a directory. A negative byte_length fails the read.
std::expected<records::ProjectEntry, StorageError> project_entry_from_row(const Row& row);

// One row of the project summaries ("SELECT p.*,COUNT(e.document_id),COALESCE(SUM(e.byte_length),0)
// ..."): the object {"byte_length": column 6, "file_count": column 5, "project": the project as a
// JSON value}.
std::expected<json::Value, StorageError> project_summary_from_row(const Row& row);

// The workspace's projects by created_at, then id.
std::expected<std::vector<records::Project>, StorageError> list_projects(Connection& connection,
                                                                         std::string_view workspace_id);

// The entries of every project of the workspace, by project id, then path.
std::expected<std::vector<records::ProjectEntry>, StorageError> list_workspace_project_entries(
    Connection& connection, std::string_view workspace_id);

}  // namespace qw::db
