/*
 * Builds the database layout in two stages: one SQL text creates whatever tables and indexes are
 * missing, then a list of probed statements adds columns to tables that already exist. The text
 * has to run first, because a probe of a missing table finds no column and the ALTER TABLE after
 * it would then fail. A new file needs both stages too, since the text creates `runs` and `assets`
 * without their later columns. Both stages expect a connection with no open transaction.
 */
#include "db/schema.h"

#include <array>

#include "db/query.h"

namespace qw::db {
namespace {

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, whatever its columns, so a column
// added only here never reaches an existing file; that takes a migration as well. The
// `foreign_keys` setting belongs to one connection and is ignored inside a transaction, while WAL
// mode stays with the file. The CHECK on `project_entries` ties the kind to the links: a directory
// row with a document_id is refused, and so is a kind other than the two named.
constexpr std::string_view kSchemaBatch =
    "PRAGMA foreign_keys = ON;\r\n"
    "PRAGMA journal_mode = WAL;\r\n"
    "CREATE TABLE IF NOT EXISTS workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS documents (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), title TEXT NOT NULL, kind TEXT NOT NULL, "
    "current_version INTEGER NOT NULL, metadata TEXT NOT NULL, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS document_versions (document_id TEXT NOT NULL REFERENCES documents(id), "
    "version INTEGER NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL, created_at TEXT NOT NULL, "
    "reason TEXT NOT NULL, PRIMARY KEY (document_id, version));\r\n"
    "CREATE TABLE IF NOT EXISTS canvases (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), name TEXT NOT NULL, "
    "revision INTEGER NOT NULL, objects TEXT NOT NULL, editor_state TEXT, updated_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS relations (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), source_id TEXT NOT NULL, "
    "target_id TEXT NOT NULL, kind TEXT NOT NULL, label TEXT NOT NULL, "
    "include_in_context INTEGER NOT NULL, context_order INTEGER NOT NULL, claim TEXT, "
    "created_at TEXT NOT NULL, source_ref TEXT, target_ref TEXT);\r\n"
    "CREATE TABLE IF NOT EXISTS anchors (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), "
    "document_id TEXT NOT NULL REFERENCES documents(id), version INTEGER NOT NULL, "
    "block_id TEXT NOT NULL, quote TEXT NOT NULL, start_utf16 INTEGER NOT NULL, prefix TEXT NOT NULL, "
    "suffix TEXT NOT NULL, page INTEGER, created_at TEXT NOT NULL, "
    "FOREIGN KEY (document_id, version) REFERENCES document_versions(document_id, version));\r\n"
    "CREATE TABLE IF NOT EXISTS contexts (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), payload TEXT NOT NULL, "
    "created_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS runs (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), "
    "context_id TEXT NOT NULL REFERENCES contexts(id), model TEXT NOT NULL, status TEXT NOT NULL, "
    "answer TEXT NOT NULL, model_used TEXT, usage TEXT, error TEXT, "
    "document_id TEXT REFERENCES documents(id), proposal_id TEXT, created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS proposals (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), run_id TEXT NOT NULL REFERENCES runs(id), "
    "anchor_id TEXT NOT NULL REFERENCES anchors(id), replacement TEXT NOT NULL, status TEXT NOT NULL, "
    "applied_version INTEGER, previous_version INTEGER, created_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS assets (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), filename TEXT NOT NULL, "
    "media_type TEXT NOT NULL, data BLOB NOT NULL, created_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS canvas_proposals (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), "
    "run_id TEXT NOT NULL UNIQUE REFERENCES runs(id), payload TEXT NOT NULL, "
    "created_at TEXT NOT NULL);\r\n"
    "CREATE INDEX IF NOT EXISTS documents_workspace ON documents(workspace_id);\r\n"
    "CREATE INDEX IF NOT EXISTS relations_workspace ON relations(workspace_id);\r\n"
    "CREATE INDEX IF NOT EXISTS relations_target ON relations(target_id, include_in_context);\r\n"
    "CREATE INDEX IF NOT EXISTS runs_workspace ON runs(workspace_id);\r\n"
    "CREATE TABLE IF NOT EXISTS projects (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), name TEXT NOT NULL, "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL);\r\n"
    "CREATE TABLE IF NOT EXISTS project_entries (project_id TEXT NOT NULL REFERENCES projects(id), "
    "path TEXT NOT NULL, parent_path TEXT NOT NULL, name TEXT NOT NULL, kind TEXT NOT NULL, "
    "document_id TEXT REFERENCES documents(id), asset_id TEXT REFERENCES assets(id), media_type TEXT, "
    "byte_length INTEGER NOT NULL, imported_version INTEGER, text_status TEXT NOT NULL, message TEXT, "
    "updated_at TEXT NOT NULL, PRIMARY KEY (project_id, path), "
    "CHECK ((kind='file' AND document_id IS NOT NULL AND asset_id IS NOT NULL AND imported_version>0) "
    "OR (kind='directory' AND document_id IS NULL AND asset_id IS NULL AND imported_version IS NULL)));\r\n"
    "CREATE INDEX IF NOT EXISTS projects_workspace ON projects(workspace_id);\r\n"
    "CREATE INDEX IF NOT EXISTS project_entries_parent ON project_entries(project_id,parent_path,path);\r\n"
    "CREATE INDEX IF NOT EXISTS project_entries_document ON project_entries(document_id);\r\n";

// Older files have a `relations` table without the two endpoint columns; SQLite cannot add them
// in place with the right column order, so the table is rebuilt and its rows copied.
constexpr std::string_view kRelationEndpointsRebuild =
    "BEGIN IMMEDIATE;\r\n"
    "CREATE TABLE relations_with_endpoints (id TEXT PRIMARY KEY, "
    "workspace_id TEXT NOT NULL REFERENCES workspaces(id), source_id TEXT NOT NULL, "
    "target_id TEXT NOT NULL, kind TEXT NOT NULL, label TEXT NOT NULL, "
    "include_in_context INTEGER NOT NULL, context_order INTEGER NOT NULL, claim TEXT, "
    "created_at TEXT NOT NULL, source_ref TEXT, target_ref TEXT);\r\n"
    "INSERT INTO relations_with_endpoints\r\n"
    "  SELECT id,workspace_id,source_id,target_id,kind,label,include_in_context,context_order,claim,"
    "created_at,NULL,NULL FROM relations;\r\n"
    "DROP TABLE relations;\r\n"
    "ALTER TABLE relations_with_endpoints RENAME TO relations;\r\n"
    "CREATE INDEX relations_workspace ON relations(workspace_id);\r\n"
    "CREATE INDEX relations_target ON relations(target_id,include_in_context);\r\n"
    "COMMIT;\r\n";

// One column change for an existing table. The probe must give one row whose first column is 0 or
// 1, since nothing else of its result is read. Both texts view string literals, so they stay valid
// for the life of the program.
struct Migration {
  std::string_view probe;       // answers 1 when the migration has already happened
  std::string_view statements;  // run as a batch when the probe answers 0
};

// Entry order decides column order, because ALTER TABLE appends: `runs` grows from 13 columns to
// 14 with canvas_proposal_id, then to 16 with origin and placement, and readers of "SELECT *" rely
// on those positions. The pair is added in one transaction, so finding `origin` proves that
// `placement` is there too. `temporary` needs its default because SQLite refuses to add a NOT NULL
// column without one; existing assets get 0. The rebuild creates its two indexes again because
// dropping the old table drops them.
constexpr std::array<Migration, 4> kMigrations = {{
    {"SELECT EXISTS(SELECT 1 FROM pragma_table_info('runs') WHERE name='canvas_proposal_id')",
     "ALTER TABLE runs ADD COLUMN canvas_proposal_id TEXT"},
    // Only `origin` is probed: both columns were always added together.
    {"SELECT EXISTS(SELECT 1 FROM pragma_table_info('runs') WHERE name='origin')",
     "BEGIN; ALTER TABLE runs ADD COLUMN origin TEXT; ALTER TABLE runs ADD COLUMN placement TEXT; COMMIT;"},
    {"SELECT EXISTS(SELECT 1 FROM pragma_table_info('assets') WHERE name='temporary')",
     "ALTER TABLE assets ADD COLUMN temporary INTEGER NOT NULL DEFAULT 0"},
    {"SELECT EXISTS(SELECT 1 FROM pragma_table_info('relations') WHERE name='source_ref')",
     kRelationEndpointsRebuild},
}};

}  // namespace

// The text holds many statements, so it has to be run as a batch; Statement::prepare refuses more
// than one.
std::string_view schema_batch() { return kSchemaBatch; }

// Must not be called inside a transaction, since two of the entries issue their own BEGIN and
// SQLite does not nest them. Entries that succeeded before a failure stay applied, and a later
// call skips them. For example, when `runs` has canvas_proposal_id but no origin, the first probe
// gives 1 and is passed over, and the second gives 0 and adds origin and placement.
std::expected<void, StorageError> apply_migrations(Connection& connection) {
  for (const Migration& migration : kMigrations) {
    // SELECT EXISTS gives exactly one row even when the table is unknown, so an error here is a
    // real failure and never means that the column is missing.
    auto done = query_one_row(connection, migration.probe, {}, [](const Row& row) { return row.boolean(0); });
    if (!done) return std::unexpected(done.error());
    if (*done) continue;
    if (auto applied = execute_batch(connection, migration.statements); !applied) {
      return std::unexpected(applied.error());
    }
  }
  return {};
}

}  // namespace qw::db
