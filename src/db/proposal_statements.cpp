/*
 * Stores two kinds of proposal in two shapes. A Proposal is spread over nine columns, with its
 * status turned into text on the way in and parsed on the way out. A CanvasProposal is kept whole
 * as JSON in `payload`, beside columns that repeat some of its fields. Writers encode first and
 * run their statement afterwards, so a value that cannot be encoded leaves the table untouched.
 */
#include "db/proposal_statements.h"

#include <utility>

#include "db/column_encoding.h"
#include "db/query.h"
#include "db/row_fields.h"

namespace qw::db {

// Takes the text from the status's JSON form, and proposal_status_from_text goes back through the
// same form, so the column and the JSON share one spelling per status.
std::expected<std::string, StorageError> proposal_status_text(records::ProposalStatus status) {
  return enum_value_text(records::proposal_status_to_value(status));
}

std::expected<records::ProposalStatus, std::string> proposal_status_from_text(std::string_view text) {
  return with_reader_message(records::proposal_status_from_value(json::Value(text)));
}

// The column order must match the VALUES list in insert_proposal, since neither statement names
// its columns.
std::expected<records::Proposal, StorageError> read_proposal_row(const Row& row) {
  records::Proposal proposal;
  RowFields fields(row);
  fields.text(0, proposal.id);
  fields.text(1, proposal.workspace_id);
  fields.text(2, proposal.run_id);
  fields.text(3, proposal.anchor_id);
  fields.text(4, proposal.replacement);
  fields.parsed(5, proposal_status_from_text, proposal.status);
  fields.optional_int64(6, proposal.applied_version);
  fields.optional_int64(7, proposal.previous_version);
  fields.text(8, proposal.created_at);
  return fields.finish(std::move(proposal));
}

std::expected<void, StorageError> insert_proposal(Connection& connection, const records::Proposal& proposal) {
  auto status = proposal_status_text(proposal.status);
  // Param borrows its text, so the encoded status stays in this local until the statement has run.
  if (!status) return std::unexpected(status.error());
  auto inserted = execute_statement(connection, "INSERT INTO proposals VALUES (?,?,?,?,?,?,?,?,?)",
                                    {proposal.id, proposal.workspace_id, proposal.run_id, proposal.anchor_id,
                                     proposal.replacement, *status, proposal.applied_version,
                                     proposal.previous_version, proposal.created_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<void, StorageError> update_proposal_status(Connection& connection, const records::Proposal& proposal) {
  auto status = proposal_status_text(proposal.status);
  if (!status) return std::unexpected(status.error());
  // Writes three columns only; a changed replacement or anchor_id in `proposal` is not stored. An
  // empty applied_version or previous_version clears the column to NULL. The row is matched by id
  // alone, whatever status it holds at that moment.
  auto changed = execute_statement(connection,
                                   "UPDATE proposals SET status=?,applied_version=?,previous_version=? WHERE id=?",
                                   {*status, proposal.applied_version, proposal.previous_version, proposal.id});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

std::expected<records::Proposal, StorageError> get_proposal(Connection& connection, std::string_view id) {
  return query_one_row(connection, "SELECT * FROM proposals WHERE id=?", {id}, read_proposal_row);
}

std::expected<std::string, StorageError> canvas_proposal_to_json(const records::CanvasProposal& proposal) {
  return stored_text_or_internal(records::write_canvas_proposal_json(proposal));
}

std::expected<void, StorageError> insert_canvas_proposal(Connection& connection,
                                                         const records::CanvasProposal& proposal) {
  auto payload = canvas_proposal_to_json(proposal);
  if (!payload) return std::unexpected(payload.error());
  // The id, workspace, run and creation time are stored twice, in their own columns and inside the
  // payload.
  auto inserted = execute_statement(connection, "INSERT INTO canvas_proposals VALUES (?,?,?,?,?)",
                                    {proposal.id, proposal.workspace_id, proposal.run_id, *payload,
                                     proposal.created_at});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

std::expected<records::CanvasProposal, StorageError> get_canvas_proposal(Connection& connection, std::string_view id) {
  // The record is rebuilt from the payload alone; the id column serves just to find the row.
  return query_one_row(connection, "SELECT payload FROM canvas_proposals WHERE id=?", {id},
                       [](const Row& row) { return parse_json_column(row, 0, canvas_proposal_from_column_text); });
}

std::expected<void, StorageError> update_canvas_proposal(Connection& connection,
                                                         const records::CanvasProposal& proposal) {
  auto payload = canvas_proposal_to_json(proposal);
  if (!payload) return std::unexpected(payload.error());
  // Replaces the payload and leaves the other columns as inserted, so a caller must keep the
  // proposal's workspace_id, run_id and created_at unchanged or the two copies drift apart.
  auto changed = execute_statement(connection, "UPDATE canvas_proposals SET payload=? WHERE id=?",
                                   {*payload, proposal.id});
  if (!changed) return std::unexpected(changed.error());
  return {};
}

// Fails with a plain message, not a StorageError, the form get_canvas_proposal hands to
// parse_json_column.
std::expected<records::CanvasProposal, std::string> canvas_proposal_from_column_text(std::string_view text) {
  return with_reader_message(records::deserialize_canvas_proposal_json(text));
}

}  // namespace qw::db
