/*
 * Writes an archive into the database as one new workspace, all or nothing.
 * restore_workspace_archive has the archive checked before it touches the connection, then begins
 * a transaction, makes sure the workspace id is free, lets insert_archive write the rows and
 * commits last. A failure on the way returns at once and leaves the transaction uncommitted. Runs
 * are the one list whose records may be altered on their way into the database.
 */
#include "transfer/archive_restore.h"

#include <cstdint>

#include "db/anchor_statements.h"
#include "db/asset_statements.h"
#include "db/canvas_statements.h"
#include "db/context_statements.h"
#include "db/document_statements.h"
#include "db/project_statements.h"
#include "db/proposal_statements.h"
#include "db/query.h"
#include "db/relation_statements.h"
#include "db/run_statements.h"
#include "db/storage_api_error.h"
#include "db/transaction.h"
#include "db/workspace_statements.h"
#include "transfer/archive_checks.h"
#include "util/time.h"

namespace qw::transfer {

namespace {

constexpr std::string_view kWorkspaceExists = "目标工作区已经存在，归档恢复需要空缺的工作区标识";

using Stored = std::expected<void, db::StorageError>;

// A restored run never resumes: one that was still waiting or running ends as interrupted.
records::Run restored_run(const records::Run& run, const std::string& now) {
  // Changes a copy, as the archive is const. A run that had already ended keeps its status, error
  // and updated_at.
  records::Run stored = run;
  if (run.status == records::RunStatus::queued || run.status == records::RunStatus::running) {
    stored.status = records::RunStatus::interrupted;
    stored.error = std::string(kInterruptedByRestore);
    stored.updated_at = now;
  }
  return stored;
}

template <class T, class Insert>
Stored insert_each(db::Connection& connection, const std::vector<T>& list, Insert insert) {
  // The first failed insert ends the list and becomes the result; an empty list succeeds.
  for (const T& item : list) {
    if (auto inserted = insert(connection, item); !inserted) return inserted;
  }
  return {};
}

Stored insert_archive(db::Connection& connection, const records::WorkspaceArchive& archive) {
  // Taken once, so all runs interrupted by one restore carry the same time.
  const std::string now = util::now_rfc3339();
  auto insert_run = [&now](db::Connection& c, const records::Run& run) {
    return db::insert_run(c, restored_run(run, now));
  };
  // Every row comes after the rows its foreign keys name.
  Stored stored = db::insert_workspace(connection, archive.workspace);
  // `stored` carries the first error down the chain: once it holds one, each later line is skipped
  // and the error is returned at the end.
  if (stored) stored = insert_each(connection, archive.documents, db::insert_document_row);
  if (stored) stored = insert_each(connection, archive.versions, db::insert_document_version);
  if (stored) stored = insert_each(connection, archive.canvases, db::insert_canvas);
  if (stored) stored = insert_each(connection, archive.relations, db::insert_relation);
  if (stored) stored = insert_each(connection, archive.anchors, db::insert_anchor);
  if (stored) stored = insert_each(connection, archive.contexts, db::insert_context);
  if (stored) stored = insert_each(connection, archive.runs, insert_run);
  if (stored) stored = insert_each(connection, archive.proposals, db::insert_proposal);
  if (stored) stored = insert_each(connection, archive.canvas_proposals, db::insert_canvas_proposal);
  if (stored) stored = insert_each(connection, archive.assets, db::insert_asset);
  if (stored) stored = insert_each(connection, archive.projects, db::insert_project);
  // Last, because a file entry names a project, a document and an asset, all of which must have
  // their rows by then.
  if (stored) stored = insert_each(connection, archive.project_entries, db::upsert_project_entry);
  return stored;
}

}  // namespace

std::expected<records::Workspace, error::ApiError> restore_workspace_archive(db::Connection& connection,
                                                                            const records::WorkspaceArchive& archive) {
  // Done before the transaction begins, so a refused archive never opens one.
  if (auto checked = check_workspace_archive(archive); !checked) return std::unexpected(std::move(checked.error()));
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return std::unexpected(db::api_error_from_sqlite(transaction.error()));
  // Asked inside the transaction, so that the answer and the inserts belong to the same unit of
  // work.
  auto exists = db::query_one_row(connection, "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id=?)",
                                  {archive.workspace.id}, [](const db::Row& row) { return row.boolean(0); });
  if (!exists) return std::unexpected(db::api_error_from_sqlite(exists.error()));
  // `exists` itself only tells whether the query worked; the answer is the value inside it.
  if (*exists != 0) return std::unexpected(error::api_error_new(409, "workspace_exists", kWorkspaceExists));
  if (auto stored = insert_archive(connection, archive); !stored) {
    return std::unexpected(db::api_error_from_sqlite(stored.error()));
  }
  // Committing can fail too, so the workspace is returned only after it has succeeded.
  if (auto committed = transaction->commit(); !committed) {
    return std::unexpected(db::api_error_from_sqlite(committed.error()));
  }
  return archive.workspace;
}

}  // namespace qw::transfer
