/*
 * Reads, inserts and touches rows of the workspaces table, passing any failure on as a
 * StorageError. Reading goes through read_workspace_row, which get_workspace gives to its query as
 * the row converter.
 */
#include "db/workspace_statements.h"

#include <string>

#include "db/query.h"
#include "util/time.h"

namespace qw::db {

std::expected<records::Workspace, StorageError> read_workspace_row(const Row& row) {
  records::Workspace workspace;
  // Pairs a column index with the field it fills, so a select list used with this reader must keep
  // this order. The first column that fails to read ends the loop, and the half-filled record is
  // dropped.
  for (auto [index, field] : {std::pair{0, &workspace.id}, std::pair{1, &workspace.name},
                              std::pair{2, &workspace.created_at}, std::pair{3, &workspace.updated_at}}) {
    auto text = row.text(index);
    if (!text) return std::unexpected(text.error());
    *field = std::move(*text);
  }
  return workspace;
}

std::expected<records::Workspace, StorageError> get_workspace(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT id,name,created_at,updated_at FROM workspaces WHERE id=?", {id},
                       read_workspace_row);
}

std::expected<void, StorageError> insert_workspace(Connection& connection, const records::Workspace& workspace) {
  // The statement names no columns, so the four values must stay in the table's own column order.
  auto inserted = execute_statement(connection, "INSERT INTO workspaces VALUES (?,?,?,?)",
                                    {workspace.id, workspace.name, workspace.created_at, workspace.updated_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> touch_workspace(Connection& connection, std::string_view workspace_id) {
  const std::string now = util::now_rfc3339();
  auto changed = execute_statement(connection, "UPDATE workspaces SET updated_at=? WHERE id=?", {now, workspace_id});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

}  // namespace qw::db
