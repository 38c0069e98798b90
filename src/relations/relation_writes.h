#pragma once

#include <expected>
#include <string_view>

#include "db/connection.h"
#include "error/api_error.h"
#include "records/research.h"
#include "records/research_input.h"

// Creating, changing and deleting relations on the locked connection. Each runs its reads and
// writes in one transaction of its own, so a failure leaves nothing changed.
namespace qw::relations {

// A new relation in `workspace_id` from `input`: both sides resolved (resolve_relation_endpoint),
// kind "association", label "", out of context at order 0 unless given, created now, checked as a
// context link, stored, the workspace touched. An unknown workspace fails at the first side.
// REQUIRES: input.claim, if any, has passed normalize_new_claim (the handler runs it before any
// storage access).
std::expected<records::Relation, error::ApiError> create_relation(db::Connection& connection,
                                                                  std::string_view workspace_id,
                                                                  records::RelationInput input);

// Relation `id` changed by `input`: the claim revision guard, the claim status guard, each side
// resolved again only when the input gives its reference or a different id (a bare id clears a
// stored reference), the given fields replaced. A relation that carries a claim afterwards moves
// to the next claim revision (1 for a new claim) with review_required recomputed; the result is
// checked as a context link, written back and the workspace touched. Unknown id: 404.
std::expected<records::Relation, error::ApiError> apply_relation_update(db::Connection& connection,
                                                                        std::string_view id,
                                                                        records::RelationInput input);

// Removes relation `id` (404 when unknown) and touches its workspace, both in one transaction, so
// a failure leaves the relation in place. Copies of the relation held in other records stay as
// they are.
std::expected<void, error::ApiError> remove_relation(db::Connection& connection, std::string_view id);

}  // namespace qw::relations
