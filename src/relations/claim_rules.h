#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "error/api_error.h"
#include "records/research.h"

// What the relation create and update routes may do to a claim. A claim moves past "candidate"
// only through the review route, and a client never writes a review: these rules keep both.
namespace qw::relations {

// A claim sent with a new relation: one past candidate is refused with 422 "请通过研究状态确认接口
// 提交证据和人工确认"; otherwise it starts at revision 1 with no reviews and review_required false,
// its other fields as sent.
std::expected<void, error::ApiError> normalize_new_claim(records::Claim& claim);

// The claim revision guard of an update: only when a claim is stored, a given `expected_revision`
// must equal its revision, and a missing one is refused once the claim has a review. Both fail
// with 409 "version_conflict" carrying the stored claim revision as "current_version".
std::expected<void, error::ApiError> check_claim_revision(const std::optional<records::Claim>& stored,
                                                          std::optional<std::int64_t> expected_revision);

// A claim sent with an update: a status past candidate passes only when the stored claim has that
// very status (else the 422 of normalize_new_claim); the reviews are replaced by the stored ones,
// or by none.
std::expected<void, error::ApiError> take_claim_update(records::Claim& sent,
                                                       const std::optional<records::Claim>& stored);

// The revision after `revision`; one at the top of the 64-bit range cannot grow and is an
// internal failure.
std::expected<std::int64_t, error::ApiError> next_claim_revision(std::int64_t revision);

}  // namespace qw::relations
