#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/run.h"

// Runs as stored: every function stores or reads what it is given and checks no status transition;
// the run life cycle belongs to the callers. None touches the workspace or opens a transaction.
namespace qw::db {

// The status name of the `status` column ("queued", ..., "interrupted").
std::expected<std::string, StorageError> run_status_text(records::RunStatus status);

// Exactly one of the six names, read through the status's JSON reader; any other text (another
// letter case included) gives the reader's unknown-variant message.
std::expected<records::RunStatus, std::string> run_status_from_text(std::string_view text);

// The compact JSON text of the `placement` column.
std::string run_placement_to_json(const records::RunPlacement& placement);

// A Run from one "SELECT *" row of `runs` (16 columns in table order). NULL usage, origin or
// placement is absent; text that does not read fails the row, never reads as absent.
std::expected<records::Run, StorageError> read_run_row(const Row& row);

// Writes the run's row with all sixteen columns. A record that cannot be written fails before
// anything runs.
std::expected<void, StorageError> insert_run(Connection& connection, const records::Run& run);

// Writes the status, answer, model_used, usage, error, document_id, proposal_id, updated_at,
// canvas_proposal_id and placement of the run with this id as the record holds them (an absent
// field clears its column); never workspace_id, context_id, model, created_at or origin. An id
// with no row changes nothing and is no error.
std::expected<void, StorageError> update_run(Connection& connection, const records::Run& run);

// The stored run, or the not-found error.
std::expected<records::Run, StorageError> get_run(Connection& connection, std::string_view id);

// The workspace's runs, newest first (created_at descending), equal times by id ascending. The
// workspace itself is not checked.
std::expected<std::vector<records::Run>, StorageError> list_runs(Connection& connection,
                                                                 std::string_view workspace_id);

}  // namespace qw::db
