#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/row.h"
#include "db/storage_error.h"
#include "records/research.h"

namespace qw::db {

// A Relation from one "SELECT *" row of `relations` (12 columns in table order). Reads no other
// table: the claim's review_required is left as stored.
std::expected<records::Relation, StorageError> read_relation_row(const Row& row);

// Writes the relation's row, the claim and both references as compact JSON text or NULL. Touches
// no workspace.
std::expected<void, StorageError> insert_relation(Connection& connection, const records::Relation& relation);

// Writes back the changeable columns of the relation's row (sides, references, kind, label, the
// context flag and order, claim) under its id; id, workspace and created_at stay. Changing no row
// is no error. Touches no workspace.
std::expected<void, StorageError> update_relation(Connection& connection, const records::Relation& relation);

// Stores `claim` as the claim of relation `id`; changing no row is no error.
std::expected<void, StorageError> update_relation_claim(Connection& connection, std::string_view id,
                                                        const records::Claim& claim);

// Removes the relation's row (none is no error). Touches no workspace.
std::expected<void, StorageError> delete_relation(Connection& connection, std::string_view id);

// Recomputes the claim's review_required (nothing without a claim), never writing it back: with
// reviews, true when the last review was made on another claim revision or one of its evidence
// documents has moved past the evidence's version (every evidence document is read; one that no
// longer exists fails the call with the not-found error); without reviews, true unless the status
// is "analogy" or "candidate".
std::expected<void, StorageError> refresh_review_required(Connection& connection, records::Relation& relation);

// The relation with this id, refreshed, or the not-found error.
std::expected<records::Relation, StorageError> get_relation(Connection& connection, std::string_view id);

// The workspace's relations by created_at, then id, each refreshed; the first failure fails the
// whole list.
std::expected<std::vector<records::Relation>, StorageError> list_relations(Connection& connection,
                                                                           std::string_view workspace_id);

}  // namespace qw::db
