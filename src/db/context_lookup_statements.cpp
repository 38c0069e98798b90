/*
 * Answers four small lookups on documents, canvases and assets. Each function passes query_one_row
 * a fixed SELECT, the ids to bind and a reader for column 0, and returns that result unchanged.
 * Ids are bound to `?` places and never become part of the SQL text.
 */
#include "db/context_lookup_statements.h"

#include "db/query.h"

namespace qw::db {

namespace {

// Shared by the three integer lookups; it relies on the wanted value being the first selected
// column.
std::expected<std::int64_t, StorageError> first_integer(const Row& row) { return row.int64(0); }

}  // namespace

std::expected<std::int64_t, StorageError> get_document_current_version(Connection& connection,
                                                                       std::string_view document_id) {
  return query_one_row(connection, "SELECT current_version FROM documents WHERE id=?", {document_id}, first_integer);
}

std::expected<std::int64_t, StorageError> get_document_current_version_in_workspace(Connection& connection,
                                                                                    std::string_view document_id,
                                                                                    std::string_view workspace_id) {
  // The workspace is part of the condition rather than a check on a fetched row, so a mismatch
  // simply yields no row and the caller cannot tell it from an unknown id.
  return query_one_row(connection, "SELECT current_version FROM documents WHERE id=? AND workspace_id=?",
                       {document_id, workspace_id}, first_integer);
}

std::expected<std::int64_t, StorageError> get_canvas_revision(Connection& connection, std::string_view canvas_id) {
  return query_one_row(connection, "SELECT revision FROM canvases WHERE id=?", {canvas_id}, first_integer);
}

std::expected<std::string, StorageError> get_asset_media_type_in_workspace(Connection& connection,
                                                                           std::string_view asset_id,
                                                                           std::string_view workspace_id) {
  return query_one_row(connection, "SELECT media_type FROM assets WHERE id=? AND workspace_id=?",
                       {asset_id, workspace_id}, [](const Row& row) { return row.text(0); });
}

}  // namespace qw::db
