/*
 * Maps `projects` and `project_entries` rows to records and back, one SQL statement per function.
 * Queries hand each row to one of the three row readers, which pick columns by position, and
 * writes bind their values by position too. The column order of the two tables is therefore part
 * of this code: moving or inserting a column means changing the readers and the INSERT lists
 * together.
 */
#include "db/project_statements.h"

#include <string>
#include <utility>

#include "db/query.h"
#include "db/row_fields.h"
#include "json/convert.h"

namespace qw::db {

// Reads nothing past column 4, so the wider summary row, which starts with the same five columns,
// can go through it as well.
std::expected<records::Project, StorageError> project_from_row(const Row& row) {
  records::Project project;
  RowFields fields(row);
  fields.text(0, project.id);
  fields.text(1, project.workspace_id);
  fields.text(2, project.name);
  fields.text(3, project.created_at);
  fields.text(4, project.updated_at);
  return fields.finish(std::move(project));
}

std::expected<records::ProjectEntry, StorageError> project_entry_from_row(const Row& row) {
  records::ProjectEntry entry;
  RowFields fields(row);
  std::string kind;
  fields.text(4, kind);
  entry.kind = kind == "file" ? records::EntryKind::file : records::EntryKind::directory;
  fields.text(0, entry.project_id);
  fields.text(1, entry.path);
  fields.text(2, entry.parent_path);
  fields.text(3, entry.name);
  fields.optional_text(5, entry.document_id);
  fields.optional_text(6, entry.asset_id);
  fields.optional_text(7, entry.media_type);
  fields.uint64(8, entry.byte_length);
  fields.optional_int64(9, entry.imported_version);
  fields.text(10, entry.text_status);
  fields.optional_text(11, entry.message);
  fields.text(12, entry.updated_at);
  return fields.finish(std::move(entry));
}

std::expected<json::Value, StorageError> project_summary_from_row(const Row& row) {
  auto project = project_from_row(row);
  if (!project) return std::unexpected(project.error());
  std::int64_t file_count = 0;
  std::int64_t byte_length = 0;
  // A second reader over the same row, for the two aggregates that follow the project's five
  // columns. They land in the locals, so the 0 given to finish is a placeholder and its result is
  // used just to learn whether both reads worked.
  RowFields fields(row);
  fields.int64(5, file_count);
  fields.int64(6, byte_length);
  auto counted = fields.finish(0);
  if (!counted) return std::unexpected(counted.error());
  return json::Value(json::Object{{"byte_length", json::Value(byte_length)},
                                  {"file_count", json::Value(file_count)},
                                  {"project", records::project_to_value(*project)}});
}

std::expected<std::vector<records::Project>, StorageError> list_projects(Connection& connection,
                                                                         std::string_view workspace_id) {
  return query_all_rows(connection, "SELECT * FROM projects WHERE workspace_id=? ORDER BY created_at,id",
                        {workspace_id}, project_from_row);
}

std::expected<std::vector<records::ProjectEntry>, StorageError> list_workspace_project_entries(
    Connection& connection, std::string_view workspace_id) {
  // The workspace is known through the project, hence the join. Selecting e.* rather than * keeps
  // the project's columns out of the row, so the entry reader's positions 0 to 12 still hold.
  return query_all_rows(connection,
                        "SELECT e.* FROM project_entries e JOIN projects p ON p.id=e.project_id "
                        "WHERE p.workspace_id=? ORDER BY e.project_id,e.path",
                        {workspace_id}, project_entry_from_row);
}

std::expected<records::Project, StorageError> get_project(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT * FROM projects WHERE id=?", {id}, project_from_row);
}

std::expected<void, StorageError> insert_project(Connection& connection, const records::Project& project) {
  auto inserted = execute_statement(connection, "INSERT INTO projects VALUES (?,?,?,?,?)",
                                    {project.id, project.workspace_id, project.name, project.created_at,
                                     project.updated_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> set_project_updated_at(Connection& connection, std::string_view project_id,
                                                         std::string_view updated_at) {
  // An id that matches no row changes nothing, which SQLite does not treat as an error.
  auto updated =
      execute_statement(connection, "UPDATE projects SET updated_at=? WHERE id=?", {updated_at, project_id});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

std::expected<std::vector<json::Value>, StorageError> list_project_summaries(Connection& connection,
                                                                             std::string_view workspace_id) {
  // The LEFT JOIN keeps a project without entries: its count is 0 and its SUM, NULL over no
  // values, becomes 0. COUNT(e.document_id) skips entries whose document_id is NULL, while SUM
  // takes the bytes of all of them. An entry of 100 bytes with a document and one of 40 bytes
  // without give file_count 1 and byte_length 140.
  return query_all_rows(connection,
                        "SELECT p.*,COUNT(e.document_id),COALESCE(SUM(e.byte_length),0) FROM projects p "
                        "LEFT JOIN project_entries e ON e.project_id=p.id WHERE p.workspace_id=? "
                        "GROUP BY p.id ORDER BY p.created_at,p.id",
                        {workspace_id}, project_summary_from_row);
}

std::expected<void, StorageError> upsert_project_entry(Connection& connection, const records::ProjectEntry& entry) {
  // The inverse of the mapping in project_entry_from_row. The text takes effect on a fresh insert;
  // the conflict branch leaves the stored kind alone.
  std::string_view kind = entry.kind == records::EntryKind::file ? "file" : "directory";
  // `excluded` is the row the INSERT tried to add, so the update takes its values from `entry` and
  // not from the stored row. An empty optional overwrites as well: a stored document_id "d1"
  // becomes NULL when entry.document_id is empty. Pass a complete entry, not just the changed
  // fields.
  auto written = execute_statement(
      connection,
      "INSERT INTO project_entries VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(project_id,path) DO UPDATE SET "
      "document_id=excluded.document_id,asset_id=excluded.asset_id,media_type=excluded.media_type,"
      "byte_length=excluded.byte_length,imported_version=excluded.imported_version,"
      "text_status=excluded.text_status,message=excluded.message,updated_at=excluded.updated_at",
      {entry.project_id, entry.path, entry.parent_path, entry.name, kind, entry.document_id, entry.asset_id,
       entry.media_type, entry.byte_length, entry.imported_version, entry.text_status, entry.message,
       entry.updated_at});
  if (!written) return std::unexpected(written.error());
  return {};
}

std::expected<records::ProjectEntry, StorageError> get_project_entry(Connection& connection,
                                                                     std::string_view project_id,
                                                                     std::string_view path) {
  return query_one_row(connection, "SELECT * FROM project_entries WHERE project_id=? AND path=?", {project_id, path},
                       project_entry_from_row);
}

std::expected<std::optional<std::string>, StorageError> project_entry_kind(Connection& connection,
                                                                           std::string_view project_id,
                                                                           std::string_view path) {
  auto kind = query_one_row(connection, "SELECT kind FROM project_entries WHERE project_id=? AND path=?",
                            {project_id, path}, [](const Row& row) { return row.text(0); });
  // Absence is an answer here, not a failure: not-found turns into an empty optional, and other
  // errors pass through unchanged.
  if (!kind) {
    if (is_not_found(kind.error())) return std::nullopt;
    return std::unexpected(kind.error());
  }
  return std::move(*kind);
}

std::expected<std::vector<records::ProjectEntry>, StorageError> list_project_entry_page(
    Connection& connection, std::string_view project_id, std::string_view parent, std::string_view after,
    std::uint64_t row_limit) {
  // Pages by key, not by offset: the caller passes the last path it received as `after`, and the
  // strict comparison leaves that row out. With children a/1, a/2 and a/3 and a limit of 2, the
  // first page ends at a/2, and `after` = a/2 then gives a/3. Entries added or removed before that
  // point do not shift the next page. Paths are unique within a project, so no tie can be skipped.
  return query_all_rows(connection,
                        "SELECT * FROM project_entries WHERE project_id=? AND parent_path=? AND path>? "
                        "ORDER BY path LIMIT ?",
                        {project_id, parent, after, row_limit}, project_entry_from_row);
}

}  // namespace qw::db
