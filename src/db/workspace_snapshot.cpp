/*
 * Builds the complete archive of one workspace by running its reads one after another on a single
 * connection. Documents come first because their ids drive the version reads; the remaining lists
 * follow in one chain. Failures travel as values: take moves a good result into its archive field,
 * or the cause into a StorageError shared by the chain, which then becomes the returned error. A
 * partly filled archive is never handed out, since it is returned only after the last read
 * succeeded.
 */
#include "db/workspace_snapshot.h"

#include <string>
#include <utility>
#include <vector>

#include "db/anchor_statements.h"
#include "db/asset_statements.h"
#include "db/canvas_statements.h"
#include "db/column_parse.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/project_statements.h"
#include "db/proposal_statements.h"
#include "db/query.h"
#include "db/relation_statements.h"
#include "db/run_statements.h"
#include "db/workspace_statements.h"

namespace qw::db {
namespace {

// Moves a successful list into `out`; gives false with `error` set otherwise.
template <class T>
bool take(std::expected<T, StorageError> result, T& out, StorageError& error) {
  // On failure `out` keeps what it held, and on success `error` is left alone, so one StorageError
  // can serve a whole chain of calls.
  if (!result) {
    error = std::move(result.error());
    return false;
  }
  out = std::move(*result);
  return true;
}

// Reads the ids first and then loads the assets one by one through get_asset, so the result keeps
// the order of the id query, where id breaks ties between equal created_at values. One failing
// asset fails the whole list.
std::expected<std::vector<records::Asset>, StorageError> list_assets(Connection& connection,
                                                                     std::string_view workspace_id) {
  auto ids = query_all_rows(connection, "SELECT id FROM assets WHERE workspace_id=? ORDER BY created_at,id",
                            {workspace_id}, [](const Row& row) { return row.text(0); });
  if (!ids) return std::unexpected(ids.error());
  std::vector<records::Asset> assets;
  for (const std::string& id : *ids) {
    auto asset = get_asset(connection, id);
    if (!asset) return std::unexpected(asset.error());
    assets.push_back(std::move(*asset));
  }
  return assets;
}

}  // namespace

std::expected<records::WorkspaceArchive, StorageError> load_workspace_archive(Connection& connection,
                                                                              std::string_view workspace_id) {
  records::WorkspaceArchive archive;
  archive.format_version = records::kArchiveFormatVersion;
  StorageError error;
  if (!take(list_documents(connection, workspace_id), archive.documents, error)) return std::unexpected(error);
  // Needs archive.documents filled already. The versions land in one flat list, grouped by
  // document in the order of archive.documents.
  for (const records::Document& document : archive.documents) {
    auto versions = list_document_versions(connection, document.id);
    if (!versions) return std::unexpected(versions.error());
    for (records::DocumentVersion& version : *versions) archive.versions.push_back(std::move(version));
  }
  // The && chain stops at the first failing read: later queries do not run, and `error` holds that
  // read's cause. An empty list counts as success, so get_workspace is the read that reports an
  // unknown workspace_id.
  const bool read_all =
      take(query_all_rows(connection, "SELECT payload FROM contexts WHERE workspace_id=? ORDER BY created_at,id",
                          {workspace_id},
                          [](const Row& row) { return parse_json_column(row, 0, context_from_column_text); }),
           archive.contexts, error) &&
      take(query_all_rows(connection, "SELECT * FROM runs WHERE workspace_id=? ORDER BY created_at,id",
                          {workspace_id}, read_run_row),
           archive.runs, error) &&
      take(query_all_rows(connection, "SELECT * FROM proposals WHERE workspace_id=? ORDER BY created_at,id",
                          {workspace_id}, read_proposal_row),
           archive.proposals, error) &&
      take(list_assets(connection, workspace_id), archive.assets, error) &&
      take(query_all_rows(connection,
                          "SELECT payload FROM canvas_proposals WHERE workspace_id=? ORDER BY created_at,id",
                          {workspace_id},
                          [](const Row& row) { return parse_json_column(row, 0, canvas_proposal_from_column_text); }),
           archive.canvas_proposals, error) &&
      take(get_workspace(connection, workspace_id), archive.workspace, error) &&
      take(list_canvases(connection, workspace_id), archive.canvases, error) &&
      take(list_relations(connection, workspace_id), archive.relations, error) &&
      take(list_anchors(connection, workspace_id), archive.anchors, error) &&
      take(list_projects(connection, workspace_id), archive.projects, error) &&
      take(list_workspace_project_entries(connection, workspace_id), archive.project_entries, error);
  if (!read_all) return std::unexpected(std::move(error));
  return archive;
}

}  // namespace qw::db
