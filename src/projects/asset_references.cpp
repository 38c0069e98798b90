/*
 * Finds where a workspace's assets are used: one SQL statement gathers the references,
 * reference_from_row turns a result row into a ReferenceRow, and find_asset_references groups the
 * rows by asset id. If the query reports an error, that error is returned and no partial result.
 */
#include "projects/asset_references.h"

#include <utility>

#include "db/query.h"
#include "db/row_fields.h"

namespace qw::projects {

namespace {

// ?1 is the workspace, and a null ?2 lifts the asset filter. Document versions are tied to the
// workspace through their document. A missing asset id comes out as NULL, which the last WHERE
// drops, and DISTINCT leaves one row where a list names the same asset twice.
constexpr std::string_view kReferenceScan =
    "WITH refs(asset_id,kind,id,version) AS ("
    "SELECT json_extract(v.value,'$.asset_id'),'context',c.id,NULL "
    "FROM contexts c,json_each(c.payload,'$.visuals') v WHERE c.workspace_id=?1 "
    "UNION ALL SELECT json_extract(metadata,'$.source_asset_id'),'document',id,NULL "
    "FROM documents WHERE workspace_id=?1 "
    "UNION ALL SELECT a.value,'document_version',v.document_id,v.version "
    "FROM document_versions v JOIN documents d ON d.id=v.document_id,"
    "json_each(v.content,'$.editor_state.assets') a WHERE d.workspace_id=?1 "
    "UNION ALL SELECT a.value,'canvas',c.id,c.revision "
    "FROM canvases c,json_each(c.editor_state,'$.assets') a WHERE c.workspace_id=?1 "
    "UNION ALL SELECT a.value,'canvas_proposal',p.id,NULL "
    "FROM canvas_proposals p,json_each(p.payload,'$.application.before_canvas.editor_state.assets') a "
    "WHERE p.workspace_id=?1"
    ") SELECT DISTINCT asset_id,kind,id,version FROM refs "
    "WHERE asset_id IS NOT NULL AND (?2 IS NULL OR asset_id=?2) ORDER BY asset_id,kind,id,version";

// The fields follow the column order of the final SELECT, which reference_from_row reads by index,
// so the two must change together.
struct ReferenceRow {
  std::string asset_id;
  std::string kind;
  std::string id;
  std::optional<std::int64_t> version;
};

// The row reader takes the text columns as stored: a number in an "assets" list stays a number
// here and fails the read, where SQLite would have converted it.
std::expected<ReferenceRow, db::StorageError> reference_from_row(const db::Row& row) {
  ReferenceRow reference;
  db::RowFields fields(row);
  fields.text(0, reference.asset_id);
  fields.text(1, reference.kind);
  fields.text(2, reference.id);
  fields.optional_int64(3, reference.version);
  return fields.finish(std::move(reference));
}

}  // namespace

std::expected<AssetReferences, db::StorageError> find_asset_references(db::Connection& connection,
                                                                      std::string_view workspace_id,
                                                                      std::optional<std::string_view> asset_id) {
  auto rows = db::query_all_rows(connection, kReferenceScan, {workspace_id, asset_id}, reference_from_row);
  if (!rows) return std::unexpected(rows.error());
  AssetReferences references;
  for (ReferenceRow& row : *rows) {
    // Rows arrive sorted by asset, kind, id and version, so appending keeps that order within an
    // asset's list. asset_id is left intact as the map key, while id and kind are moved out of the
    // row.
    references[row.asset_id].push_back(json::Value(json::Object{
        {"id", json::Value(std::move(row.id))},
        {"type", json::Value(std::move(row.kind))},
        {"version", row.version ? json::Value(*row.version) : json::Value()},
    }));
  }
  return references;
}

}  // namespace qw::projects
