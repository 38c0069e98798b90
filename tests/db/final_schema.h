/*
 * Holds the schema that a database file must have once it has been opened: the tables with their
 * columns in order, the named indexes, and the query that lists such indexes in the same form. A
 * test opens a file, reads its columns and indexes back and compares them with these constants. A
 * schema change has to be repeated here, or those comparisons fail.
 */
#pragma once

#include <string>
#include <vector>

namespace qw::db::testing {

// One table and its columns. The comparison is by position, so a column in the wrong place fails
// just as a missing one does.
struct TableColumns {
  std::string table;
  std::vector<std::string> columns;
};

// The column order every file ends with, new or migrated; statements read rows by position.
inline const std::vector<TableColumns> kFinalColumns = {
    {"workspaces", {"id", "name", "created_at", "updated_at"}},
    {"documents",
     {"id", "workspace_id", "title", "kind", "current_version", "metadata", "created_at", "updated_at"}},
    {"document_versions", {"document_id", "version", "title", "content", "created_at", "reason"}},
    {"canvases", {"id", "workspace_id", "name", "revision", "objects", "editor_state", "updated_at"}},
    {"relations",
     {"id", "workspace_id", "source_id", "target_id", "kind", "label", "include_in_context", "context_order",
      "claim", "created_at", "source_ref", "target_ref"}},
    {"anchors",
     {"id", "workspace_id", "document_id", "version", "block_id", "quote", "start_utf16", "prefix", "suffix",
      "page", "created_at"}},
    {"contexts", {"id", "workspace_id", "payload", "created_at"}},
    {"runs",
     {"id", "workspace_id", "context_id", "model", "status", "answer", "model_used", "usage", "error",
      "document_id", "proposal_id", "created_at", "updated_at", "canvas_proposal_id", "origin", "placement"}},
    {"proposals",
     {"id", "workspace_id", "run_id", "anchor_id", "replacement", "status", "applied_version",
      "previous_version", "created_at"}},
    {"assets", {"id", "workspace_id", "filename", "media_type", "data", "created_at", "temporary"}},
    {"canvas_proposals", {"id", "workspace_id", "run_id", "payload", "created_at"}},
    {"projects", {"id", "workspace_id", "name", "created_at", "updated_at"}},
    {"project_entries",
     {"project_id", "path", "parent_path", "name", "kind", "document_id", "asset_id", "media_type",
      "byte_length", "imported_version", "text_status", "message", "updated_at"}},
};

// Each entry is "index|table", the two columns of kIndexQuery joined, in the order of its ORDER
// BY. A new index must go in at its sorted place: project_entries_parent stands before
// projects_workspace because "_" sorts before "s".
inline const std::vector<std::string> kFinalIndexes = {
    "documents_workspace|documents",       "project_entries_document|project_entries",
    "project_entries_parent|project_entries", "projects_workspace|projects",
    "relations_target|relations",          "relations_workspace|relations",
    "runs_workspace|runs",
};

// SQLite makes its own indexes for primary keys and unique columns and stores no SQL text for
// them. The NULL test leaves those out, so the list holds the indexes made by CREATE INDEX.
inline const std::string kIndexQuery =
    "SELECT name, tbl_name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name";

}  // namespace qw::db::testing
