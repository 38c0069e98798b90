/*
 * Exercises the claim rules as plain calls, without a database: a new claim is normalised in
 * place, a stored claim is guarded by its revision number, an update takes over the stored
 * reviews, and the next revision is counted up. The claims sent in carry values that the rules
 * must replace or drop, so the tests read the same object after the call. Refusals are compared
 * through the helpers shared in relation_store.h.
 */
#include "relations/claim_rules.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::Claim;
using records::ClaimReview;
using records::ClaimStatus;
using testing::expect_error;
using testing::expect_invalid;

constexpr std::string_view kReviewRouteOnly = "请通过研究状态确认接口提交证据和人工确认";

// Revision 9 and a set review_required differ from what a new claim ends up with, so a reset to 1
// and false is visible. The reviews are numbered from 1.
Claim claim(ClaimStatus status, std::int64_t revision = 9, int reviews = 0) {
  Claim c;
  c.status = status;
  c.conditions = "conditions";
  c.revision = revision;
  for (int i = 0; i < reviews; ++i) c.reviews.push_back(ClaimReview{i + 1, status, {}, "r", "t", "client"});
  c.review_required = true;
  return c;
}

TEST(NormalizeNewClaim, DropsWhatOnlyStorageSets) {
  for (ClaimStatus status : {ClaimStatus::analogy, ClaimStatus::candidate}) {
    // The rule edits its argument and returns only success or an error, so the checks below read
    // `sent` itself.
    Claim sent = claim(status, 9, 2);
    ASSERT_TRUE(normalize_new_claim(sent));
    EXPECT_EQ(sent.revision, 1);
    EXPECT_TRUE(sent.reviews.empty());
    EXPECT_FALSE(sent.review_required);
    EXPECT_EQ(sent.status, status);
    EXPECT_EQ(sent.conditions, "conditions");
  }
  // These statuses are refused even though the claim carries no reviews.
  for (ClaimStatus status : {ClaimStatus::verified, ClaimStatus::supported, ClaimStatus::established,
                             ClaimStatus::refuted}) {
    Claim sent = claim(status);
    auto refused = normalize_new_claim(sent);
    ASSERT_FALSE(refused);
    expect_invalid(refused.error(), kReviewRouteOnly);
  }
}

struct RevisionCase {
  const char* name;
  std::optional<Claim> stored;
  std::optional<std::int64_t> expected;
  bool conflict;
};

TEST(CheckClaimRevision, OnlyAStoredClaimIsGuarded) {
  // A missing number passes while the stored claim has no reviews; one review makes it mandatory.
  // A number that is sent must match even without reviews: 2 against a stored 3 conflicts.
  const RevisionCase kCases[] = {
      {"no stored claim ignores a number", std::nullopt, 42, false},
      {"no stored claim, no number", std::nullopt, std::nullopt, false},
      {"unreviewed claim without a number", claim(ClaimStatus::candidate, 3), std::nullopt, false},
      {"reviewed claim without a number", claim(ClaimStatus::candidate, 3, 1), std::nullopt, true},
      {"right number", claim(ClaimStatus::candidate, 3, 1), 3, false},
      {"stale number", claim(ClaimStatus::candidate, 3), 2, true},
  };
  for (const RevisionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto guarded = check_claim_revision(c.stored, c.expected);
    if (!c.conflict) {
      EXPECT_TRUE(guarded);
      continue;
    }
    ASSERT_FALSE(guarded);
    expect_error(guarded.error(), 409, "version_conflict", "内容已更新，请读取当前版本后提交");
    // The stored claims in the conflicting rows have revision 3, which this fixed value relies on.
    EXPECT_EQ(guarded.error().details, json::Value(json::Object{{"current_version", json::Value(3)}}));
  }
}

struct UpdateCase {
  const char* name;
  ClaimStatus sent;
  std::optional<Claim> stored;
  bool refused;
};

TEST(TakeClaimUpdate, StatusGuardAndStoredReviews) {
  // A raised status passes only when it equals the stored one, while candidate and analogy pass
  // over anything here, even analogy over established.
  const UpdateCase kCases[] = {
      {"candidate over nothing", ClaimStatus::candidate, std::nullopt, false},
      {"analogy over established", ClaimStatus::analogy, claim(ClaimStatus::established, 4, 2), false},
      {"supported kept", ClaimStatus::supported, claim(ClaimStatus::supported, 4, 1), false},
      {"established over supported", ClaimStatus::established, claim(ClaimStatus::supported, 4, 1), true},
      {"verified over nothing", ClaimStatus::verified, std::nullopt, true},
      {"refuted over candidate", ClaimStatus::refuted, claim(ClaimStatus::candidate), true},
  };
  for (const UpdateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Claim sent = claim(c.sent, 77, 3);
    // Three sent reviews must give way to the stored ones, or to an empty list when nothing is
    // stored.
    sent.reviews[0].confirmed_by = "forged";
    auto taken = take_claim_update(sent, c.stored);
    if (c.refused) {
      ASSERT_FALSE(taken);
      expect_invalid(taken.error(), kReviewRouteOnly);
      continue;
    }
    ASSERT_TRUE(taken);
    EXPECT_EQ(sent.reviews, c.stored ? c.stored->reviews : std::vector<ClaimReview>{});
  }
}

TEST(NextClaimRevision, TopOfTheRangeCannotGrow) {
  EXPECT_EQ(next_claim_revision(1), 2);
  // Negative revisions are not clamped; only the top of the range gives an error, where adding one
  // would overflow.
  EXPECT_EQ(next_claim_revision(-1), 0);
  auto top = next_claim_revision(std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(top);
  expect_error(top.error(), 500, "internal_error", "服务内部操作失败，详情见服务日志");
}

}  // namespace
}  // namespace qw::relations
