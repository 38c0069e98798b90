#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/run_canvas_proposal.h"
#include "records/run_proposal.h"

// Text proposals as stored, and the payload encoding of canvas proposals. The functions check no
// status rule: apply, revert and reject belong to their callers.
namespace qw::db {

// The status name of a `status` column ("pending", "applied", "reverted", "rejected").
std::expected<std::string, StorageError> proposal_status_text(records::ProposalStatus status);

// Exactly one of the four names, read through the status's JSON reader.
std::expected<records::ProposalStatus, std::string> proposal_status_from_text(std::string_view text);

// A Proposal from one "SELECT *" row of `proposals` (9 columns in table order).
std::expected<records::Proposal, StorageError> read_proposal_row(const Row& row);

// Writes the proposal's row with its nine columns.
std::expected<void, StorageError> insert_proposal(Connection& connection, const records::Proposal& proposal);

// Writes the status and the two versions (NULL when absent) of the proposal with this id; an id
// with no row changes nothing and is no error.
std::expected<void, StorageError> update_proposal_status(Connection& connection, const records::Proposal& proposal);

// The stored proposal, or the not-found error.
std::expected<records::Proposal, StorageError> get_proposal(Connection& connection, std::string_view id);

// The compact JSON text of a `payload` column of `canvas_proposals`; a proposal that cannot be
// stored (a float that is not finite) is an internal failure.
std::expected<std::string, StorageError> canvas_proposal_to_json(const records::CanvasProposal& proposal);

// Writes the proposal's row: id, workspace_id, run_id, its payload and created_at. A payload that
// cannot be written, a second proposal of the same run or any other refusal of the statement is
// an internal failure.
std::expected<void, StorageError> insert_canvas_proposal(Connection& connection,
                                                         const records::CanvasProposal& proposal);

// The canvas proposal whose row has this id, read from its payload, or the not-found error; a
// payload that does not read is an internal failure.
std::expected<records::CanvasProposal, StorageError> get_canvas_proposal(Connection& connection, std::string_view id);

// Rewrites the payload of the row with the proposal's id; the other columns keep what the insert
// wrote. An id with no row changes nothing and is no error.
std::expected<void, StorageError> update_canvas_proposal(Connection& connection,
                                                         const records::CanvasProposal& proposal);

// The column parser of a `payload` column of `canvas_proposals`.
std::expected<records::CanvasProposal, std::string> canvas_proposal_from_column_text(std::string_view text);

}  // namespace qw::db
