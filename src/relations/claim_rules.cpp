/*
 * Keeps a claim's status, revision and reviews out of a client's direct control, working only on
 * the values handed in. On an update, apply_relation_update calls check_claim_revision first, then
 * take_claim_update on a sent claim, and next_claim_revision when a stored claim is about to be
 * written back.
 */
#include "relations/claim_rules.h"

#include <limits>

namespace qw::relations {

namespace {

constexpr std::string_view kReviewRouteOnly = "请通过研究状态确认接口提交证据和人工确认";

}  // namespace

std::expected<void, error::ApiError> normalize_new_claim(records::Claim& claim) {
  if (records::is_past_candidate(claim.status)) {
    return std::unexpected(error::api_error_invalid_input(kReviewRouteOnly));
  }
  claim.revision = 1;
  claim.reviews.clear();
  claim.review_required = false;
  return {};
}

std::expected<void, error::ApiError> check_claim_revision(const std::optional<records::Claim>& stored,
                                                          std::optional<std::int64_t> expected_revision) {
  if (!stored) return {};
  // With the stored claim at revision 4, sending 3 is stale and sending 4 passes. Sending nothing
  // passes while there are no reviews and is stale from the first review on.
  bool stale = expected_revision ? *expected_revision != stored->revision : !stored->reviews.empty();
  if (stale) return std::unexpected(error::api_error_version_conflict(stored->revision));
  return {};
}

std::expected<void, error::ApiError> take_claim_update(records::Claim& sent,
                                                       const std::optional<records::Claim>& stored) {
  if (records::is_past_candidate(sent.status) && (!stored || stored->status != sent.status)) {
    return std::unexpected(error::api_error_invalid_input(kReviewRouteOnly));
  }
  sent.reviews = stored ? stored->reviews : std::vector<records::ClaimReview>{};
  return {};
}

std::expected<std::int64_t, error::ApiError> next_claim_revision(std::int64_t revision) {
  // Tested before the addition because overflow of a signed integer is undefined behaviour.
  if (revision == std::numeric_limits<std::int64_t>::max()) {
    return std::unexpected(error::api_error_internal_with_text("claim revision at the top of the 64-bit range"));
  }
  return revision + 1;
}

}  // namespace qw::relations
