#include "db/project_statements.h"

#include <string>
#include <utility>

#include "db/query.h"
#include "db/row_fields.h"
#include "json/convert.h"

namespace qw::db {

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
  RowFields fields(row);
  fields.int64(5, file_count);
  fields.int64(6, byte_length);
  auto counted = fields.finish(0);
  if (!counted) return std::unexpected(counted.error());
  return json::Value(json::Object{{"byte_length", json::Value(byte_length)},
                                  {"file_count", json::Value(file_count)},
                                  {"project", json::to_json_value(*project)}});
}

std::expected<std::vector<records::Project>, StorageError> list_projects(Connection& connection,
                                                                         std::string_view workspace_id) {
  return query_all_rows(connection, "SELECT * FROM projects WHERE workspace_id=? ORDER BY created_at,id",
                        {workspace_id}, project_from_row);
}

std::expected<std::vector<records::ProjectEntry>, StorageError> list_workspace_project_entries(
    Connection& connection, std::string_view workspace_id) {
  return query_all_rows(connection,
                        "SELECT e.* FROM project_entries e JOIN projects p ON p.id=e.project_id "
                        "WHERE p.workspace_id=? ORDER BY e.project_id,e.path",
                        {workspace_id}, project_entry_from_row);
}

}  // namespace qw::db
