#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "json/value.h"
#include "records/workspace.h"

// One function per statement over `projects` and `project_entries`. None of them locks the
// connection, opens a transaction or touches the workspace: that is the caller's work.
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

// The project with this id, or the not-found error.
std::expected<records::Project, StorageError> get_project(Connection& connection, std::string_view id);

// Inserts the project by position. A taken id or an unknown workspace is an internal failure.
std::expected<void, StorageError> insert_project(Connection& connection, const records::Project& project);

// Moves the project's updated_at.
std::expected<void, StorageError> set_project_updated_at(Connection& connection, std::string_view project_id,
                                                         std::string_view updated_at);

// The summaries (project_summary_from_row) of the workspace's projects by created_at, then id.
std::expected<std::vector<json::Value>, StorageError> list_project_summaries(Connection& connection,
                                                                             std::string_view workspace_id);

// Inserts the entry, or over a stored row at its path replaces the eight file columns
// (document_id to updated_at), keeping the stored kind, parent_path and name. A row the table's
// CHECK refuses (file values over a directory) is an internal failure.
std::expected<void, StorageError> upsert_project_entry(Connection& connection, const records::ProjectEntry& entry);

// The entry at the path, or the not-found error.
std::expected<records::ProjectEntry, StorageError> get_project_entry(Connection& connection,
                                                                     std::string_view project_id,
                                                                     std::string_view path);

// The stored `kind` text of the entry at the path, or none without one.
std::expected<std::optional<std::string>, StorageError> project_entry_kind(Connection& connection,
                                                                           std::string_view project_id,
                                                                           std::string_view path);

// The direct children of folder `parent` whose path sorts after `after`, by path, at most
// `row_limit` of them. A row_limit above the signed 64-bit range cannot be bound: an internal
// failure.
std::expected<std::vector<records::ProjectEntry>, StorageError> list_project_entry_page(
    Connection& connection, std::string_view project_id, std::string_view parent, std::string_view after,
    std::uint64_t row_limit);

}  // namespace qw::db
