/*
 * Stores runs and reads them back, with status, usage, origin and placement kept as text in their
 * columns. Each write converts these fields before it prepares its statement, so a value that
 * cannot be converted fails the call with nothing written. The single and the list lookup share
 * read_run_row, which depends on the column order that insert_run writes.
 */
#include "db/run_statements.h"

#include <optional>
#include <utility>

#include "db/column_encoding.h"
#include "db/query.h"
#include "db/row_fields.h"

namespace qw::db {
namespace {

std::expected<records::RunOrigin, std::string> origin_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_run_origin_json(text));
}

std::expected<records::RunPlacement, std::string> placement_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_run_placement_json(text));
}

// The two layers mean different things: the outer error is a usage value that could not be written
// as text, the empty inner optional a run without usage, which is a success.
std::expected<std::optional<std::string>, StorageError> usage_text(const records::Run& run) {
  if (!run.usage) return std::optional<std::string>{};
  auto text = json_value_to_text(*run.usage);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>(std::move(*text));
}

// Needs no error layer, unlike usage_text, because writing a placement gives plain text and has no
// failure to report.
std::optional<std::string> placement_text(const records::Run& run) {
  if (!run.placement) return std::nullopt;
  return run_placement_to_json(*run.placement);
}

}  // namespace

// Goes through the status's JSON value, so the column holds the same name as the JSON form.
// run_status_from_text takes the opposite way by wrapping the column text in a JSON string value.
std::expected<std::string, StorageError> run_status_text(records::RunStatus status) {
  return enum_value_text(records::run_status_to_value(status));
}

std::expected<records::RunStatus, std::string> run_status_from_text(std::string_view text) {
  return with_reader_message(records::run_status_from_value(json::Value(text)));
}

std::string run_placement_to_json(const records::RunPlacement& placement) {
  return records::write_run_placement_json(placement);
}

// Indexes are table positions. The canvas proposal id, origin and placement stand after the two
// timestamps, at 13 to 15, so the canvas proposal id is not next to proposal_id at 10.
std::expected<records::Run, StorageError> read_run_row(const Row& row) {
  records::Run run;
  RowFields fields(row);
  fields.text(0, run.id);
  fields.text(1, run.workspace_id);
  fields.text(2, run.context_id);
  fields.text(3, run.model);
  fields.parsed(4, run_status_from_text, run.status);
  fields.text(5, run.answer);
  fields.optional_text(6, run.model_used);
  fields.optional_parsed(7, json_value_from_column_text, run.usage);
  fields.optional_text(8, run.error);
  fields.optional_text(9, run.document_id);
  fields.optional_text(10, run.proposal_id);
  fields.text(11, run.created_at);
  fields.text(12, run.updated_at);
  fields.optional_text(13, run.canvas_proposal_id);
  fields.optional_parsed(14, origin_from_column_text, run.origin);
  fields.optional_parsed(15, placement_from_column_text, run.placement);
  return fields.finish(std::move(run));
}

std::expected<void, StorageError> insert_run(Connection& connection, const records::Run& run) {
  auto status = run_status_text(run.status);
  if (!status) return std::unexpected(status.error());
  auto usage = usage_text(run);
  if (!usage) return std::unexpected(usage.error());
  // The origin is written only by the insert; update_run leaves its column alone.
  std::optional<std::string> origin;
  if (run.origin) {
    auto text = stored_text_or_internal(records::write_run_origin_json(*run.origin));
    if (!text) return std::unexpected(text.error());
    origin = std::move(*text);
  }
  const std::optional<std::string> placement = placement_text(run);
  // Without a column list the sixteen values must stand in table order. Usage, for example, is the
  // eighth value and is read back at index 7; swapping two text values would still run and store
  // them in the wrong columns.
  auto inserted = execute_statement(
      connection, "INSERT INTO runs VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
      {run.id, run.workspace_id, run.context_id, run.model, *status, run.answer, run.model_used, *usage, run.error,
       run.document_id, run.proposal_id, run.created_at, run.updated_at, run.canvas_proposal_id, origin, placement});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

// Overwrites every column it names, also with absent values: a run whose error is empty clears a
// stored error. Callers therefore need to pass a complete run, not just the changed fields. The
// workspace, context, model, created_at and origin keep what the insert wrote.
std::expected<void, StorageError> update_run(Connection& connection, const records::Run& run) {
  auto status = run_status_text(run.status);
  if (!status) return std::unexpected(status.error());
  auto usage = usage_text(run);
  if (!usage) return std::unexpected(usage.error());
  const std::optional<std::string> placement = placement_text(run);
  auto changed = execute_statement(
      connection,
      "UPDATE runs SET status=?,answer=?,model_used=?,usage=?,error=?,document_id=?,proposal_id=?,updated_at=?,"
      "canvas_proposal_id=?,placement=? WHERE id=?",
      {*status, run.answer, run.model_used, *usage, run.error, run.document_id, run.proposal_id, run.updated_at,
       run.canvas_proposal_id, placement, run.id});
  // Only a failed statement is an error; the row count is not looked at, so an id with no row also
  // ends in success.
  if (!changed) return std::unexpected(changed.error());
  return {};
}

std::expected<records::Run, StorageError> get_run(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT * FROM runs WHERE id=?", {id}, read_run_row);
}

std::expected<std::vector<records::Run>, StorageError> list_runs(Connection& connection,
                                                                 std::string_view workspace_id) {
  // DESC applies to created_at alone: newer runs come first, and runs with the same created_at
  // follow by ascending id, so "a" stands before "b" and the order is the same on each call.
  return query_all_rows(connection, "SELECT * FROM runs WHERE workspace_id=? ORDER BY created_at DESC,id",
                        {workspace_id}, read_run_row);
}

}  // namespace qw::db
