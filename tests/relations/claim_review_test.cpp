/*
 * Follows a human review of a research claim from input check to storage. The check of the input
 * alone needs no database and yields the state to record. The evidence references are then
 * resolved against stored documents and anchors, and finally the review is appended to the
 * relation's claim. The fixture's record() runs these steps in that order, passing the state from
 * the first into the last. Tests of refused or failed writes compare the stored claim before and
 * after.
 */
#include "relations/claim_review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::Claim;
using records::ClaimReview;
using records::ClaimStatus;
using records::EvidenceRef;
using records::EvidenceRole;
using records::ReviewInput;
using testing::expect_error;
using testing::expect_invalid;
using testing::expect_not_found;

// The four refusals of the input check. Confirmation is tested first, then whether there is
// evidence at all, then whether it is of the right role. The texts are compared exactly, so
// rewording one in the code means changing it here too.
constexpr std::string_view kConfirmation = "研究状态变更需要人工确认和判断依据";
constexpr std::string_view kEvidence = "该研究状态需要带版本的证据";
constexpr std::string_view kCounterexample = "被反驳状态需要反例证据";
constexpr std::string_view kSupport = "支持状态需要支持证据或论证来源";

// By default cites the whole of d1 at version 2. The input check looks at the role alone in these
// rows, so they leave the other arguments out, while the database tests name document and version
// explicitly.
EvidenceRef evidence(EvidenceRole role, std::string document_id = "d1", std::int64_t version = 2,
                     std::optional<std::string> anchor_id = std::nullopt) {
  return EvidenceRef{std::move(document_id), version, std::move(anchor_id), role, "note"};
}

// The defaults make an acceptable review of a claim at revision 1, the revision a new claim starts
// with. A test that stores a claim at another revision must pass the expected one as the last
// argument.
ReviewInput review(ClaimStatus status, std::vector<EvidenceRef> entries, std::string reason = "because",
                   bool confirmed = true, std::int64_t expected = 1) {
  return ReviewInput{expected, status, std::move(entries), std::move(reason), confirmed};
}

struct InputCase {
  const char* name;
  ReviewInput input;
  // Can differ from the state asked for: a review for verified is recorded as established.
  std::optional<ClaimStatus> recorded;  // none: refused with `message`
  std::string_view message = {};
};

// Analogy and candidate need only confirmation and a reason that is not blank. Refuted needs a
// counterexample among its evidence. The supporting states need support or a derivation, and a
// counterexample beside it does no harm, but counterexamples alone are not enough.
TEST(CheckReviewInput, WhatEachStateRequires) {
  using S = ClaimStatus;
  using R = EvidenceRole;
  const InputCase kCases[] = {
      {"analogy without evidence", review(S::analogy, {}), S::analogy},
      {"candidate, reason padded", review(S::candidate, {}, " why "), S::candidate},
      // The evidence of the first two states is not examined here.
      {"candidate with a lone counterexample", review(S::candidate, {evidence(R::counterexample)}), S::candidate},
      {"verified is recorded as established", review(S::verified, {evidence(R::derivation)}), S::established},
      {"supported by support", review(S::supported, {evidence(R::support)}), S::supported},
      {"established by a derivation", review(S::established, {evidence(R::derivation)}), S::established},
      {"refuted by a counterexample among others",
       review(S::refuted, {evidence(R::support), evidence(R::counterexample)}), S::refuted},
      {"supported with a counterexample besides", review(S::supported, {evidence(R::counterexample), evidence(R::support)}),
       S::supported},
      {"not confirmed", review(S::analogy, {}, "because", false), std::nullopt, kConfirmation},
      {"empty reason", review(S::candidate, {}, ""), std::nullopt, kConfirmation},
      {"reason of spaces", review(S::supported, {evidence(R::support)}, "   "), std::nullopt, kConfirmation},
      // U+3000 and U+2029 are White_Space; trimming by ASCII spaces alone would let this pass.
      {"reason of ideographic space", review(S::candidate, {}, "\u3000\u2029\t"), std::nullopt, kConfirmation},
      // Confirmation comes before every evidence rule.
      {"not confirmed and no evidence", review(S::supported, {}, "why", false), std::nullopt, kConfirmation},
      {"verified without evidence", review(S::verified, {}), std::nullopt, kEvidence},
      {"refuted without evidence", review(S::refuted, {}), std::nullopt, kEvidence},
      {"refuted by support only", review(S::refuted, {evidence(R::support), evidence(R::derivation)}), std::nullopt,
       kCounterexample},
      {"supported by a counterexample only", review(S::supported, {evidence(R::counterexample)}), std::nullopt,
       kSupport},
      {"verified by counterexamples only",
       review(S::verified, {evidence(R::counterexample), evidence(R::counterexample)}), std::nullopt, kSupport},
      {"established by a counterexample only", review(S::established, {evidence(R::counterexample)}), std::nullopt,
       kSupport},
  };
  for (const InputCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto recorded = check_review_input(c.input);
    if (c.recorded) {
      ASSERT_TRUE(recorded) << recorded.error().message;
      EXPECT_EQ(*recorded, *c.recorded);
    } else {
      ASSERT_FALSE(recorded);
      expect_invalid(recorded.error(), c.message);
    }
  }
}

// Adds to the base store the anchors and helpers that the database tests share.
class ClaimReviewStore : public testing::RelationStore {
 protected:
  void SetUp() override {
    // Must come first: the insert below relies on the base class having set up the database and
    // its tables.
    RelationStore::SetUp();
    // a2 is on version 1 of d2, so citing it for version 1 of d1 gets the version right and only
    // the document wrong.
    sql("INSERT INTO anchors VALUES ('a1v2','w','d1',2,'b','q',0,'','',NULL,'t'),"
        "('a2','w','d2',1,'b','q',0,'','',NULL,'t')");
  }

  // Takes the path of a real request: an input refused by the check never reaches the database.
  // The relation id is fixed to "r", so a test must store its relation under that id or call
  // record_claim_review itself.
  std::expected<records::Relation, error::ApiError> record(const ReviewInput& input) {
    auto recorded = check_review_input(input);
    if (!recorded) return std::unexpected(recorded.error());
    return call([&](db::Connection& c) { return record_claim_review(c, "r", input, *recorded); });
  }

  // quote() returns the value as an SQL literal, so a NULL claim differs from an empty text and
  // any changed character shows. There is no WHERE clause, so the result has one entry per stored
  // relation.
  std::vector<std::string> stored_claim() { return rows("SELECT quote(claim) FROM relations"); }
};

struct EvidenceCase {
  const char* name;
  std::vector<EvidenceRef> entries;
  // 404 rows check only that the error is a not-found one and carry no message, while the 422 rows
  // also compare the text.
  std::uint16_t status;  // 0: passes
  std::string_view message = {};
};

// A reference must name an existing version of a document in workspace "w". An anchor, if given,
// must exist and belong to exactly that document and version. Older versions may be cited, and
// repeating an entry is allowed. In the last row the entries would give 422 and 404 respectively,
// so the 422 shows that checking stops at the first failure.
TEST_F(ClaimReviewStore, EvidenceReferencesAreChecked) {
  using R = EvidenceRole;
  const EvidenceCase kCases[] = {
      {"none", {}, 0},
      {"whole versions, repeated", {evidence(R::support, "d1", 1), evidence(R::support, "d1", 1)}, 0},
      {"anchor on its version", {evidence(R::support, "d1", 1, "a1")}, 0},
      {"unknown document", {evidence(R::support, "nothing", 1)}, 404},
      {"document of another workspace", {evidence(R::support, "e1", 1)}, 422, "文稿属于其他工作区"},
      {"version the document lacks", {evidence(R::support, "d1", 3)}, 404},
      {"unknown anchor", {evidence(R::support, "d1", 1, "nothing")}, 404},
      {"anchor of version 1 cited for version 2", {evidence(R::support, "d1", 2, "a1")}, 422,
       "证据锚点与文稿版本不一致"},
      {"anchor of another document", {evidence(R::support, "d1", 1, "a2")}, 422, "证据锚点与文稿版本不一致"},
      {"anchor of another workspace", {evidence(R::support, "d1", 1, "b1")}, 422, "证据锚点与文稿版本不一致"},
      // The first failing entry is the one reported.
      {"first failure wins", {evidence(R::support, "e1", 1), evidence(R::support, "nothing", 1)}, 422,
       "文稿属于其他工作区"},
  };
  for (const EvidenceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto checked = call([&c](db::Connection& connection) { return check_evidence_refs(connection, "w", c.entries); });
    if (c.status == 0) {
      EXPECT_TRUE(checked) << checked.error().message;
    } else if (c.status == 404) {
      ASSERT_FALSE(checked);
      expect_not_found(checked.error());
    } else {
      ASSERT_FALSE(checked);
      expect_invalid(checked.error(), c.message);
    }
  }
}

// The relation is stored without a claim, so the first call has two reasons to fail and must
// report the foreign document. The second call cites valid evidence, which brings the missing
// claim to light.
TEST_F(ClaimReviewStore, EvidenceIsCheckedBeforeTheClaim) {
  store(relation("r"));
  auto foreign = record(review(ClaimStatus::candidate, {evidence(EvidenceRole::support, "e1", 1)}));
  ASSERT_FALSE(foreign);
  expect_invalid(foreign.error(), "文稿属于其他工作区");
  auto no_claim = record(review(ClaimStatus::candidate, {evidence(EvidenceRole::support, "d1", 1)}));
  ASSERT_FALSE(no_claim);
  expect_invalid(no_claim.error(), "请先填写研究关系的对应与条件");
  // Called directly because record() fixes the relation id. With no evidence to refuse, the
  // unknown relation is what gets reported.
  auto unknown = call([](db::Connection& c) {
    return record_claim_review(c, "nothing", review(ClaimStatus::analogy, {}), ClaimStatus::analogy);
  });
  ASSERT_FALSE(unknown);
  expect_not_found(unknown.error());
}

// The review expects revision 3 while the claim is at 4. It is otherwise valid, so only the
// revision can refuse it.
TEST_F(ClaimReviewStore, StaleRevisionConflictsAndChangesNothing) {
  Claim claim;
  claim.status = ClaimStatus::candidate;
  claim.revision = 4;
  store(relation("r", claim));
  const auto before = stored_claim();
  auto stale = record(review(ClaimStatus::analogy, {}, "why", true, 3));
  ASSERT_FALSE(stale);
  expect_error(stale.error(), 409, "claim_version_conflict", "研究关系已更新，请读取当前内容后确认");
  // Both keys carry the stored revision 4, not the expected 3, so the caller learns what to read
  // again.
  EXPECT_EQ(stale.error().details, json::Value(json::Object{{"current_claim_revision", json::Value(4)},
                                                            {"current_version", json::Value(4)}}));
  EXPECT_EQ(stored_claim(), before);
}

// An accepted review replaces the status, raises the revision by one and adds itself after the
// earlier reviews, leaving the other claim fields alone.
TEST_F(ClaimReviewStore, AcceptedReviewIsAppended) {
  Claim claim;
  claim.status = ClaimStatus::established;
  claim.conditions = "kept";
  claim.revision = 2;
  claim.reviews.push_back(ClaimReview{2, ClaimStatus::established, {}, "earlier", "t", "local_user"});
  store(relation("r", claim));
  // Version 1 of d1 is cited while d1 is at version 2.
  const std::vector<EvidenceRef> entries = {evidence(EvidenceRole::counterexample, "d1", 1, "a1"),
                                            evidence(EvidenceRole::support, "d2", 1)};
  // The expected revision 2 matches the stored one, and the counterexample in the evidence
  // satisfies the rule for refuted.
  auto reviewed = record(review(ClaimStatus::refuted, entries, " why ", true, 2));
  ASSERT_TRUE(reviewed) << reviewed.error().message;
  const Claim& got = *reviewed->claim;
  EXPECT_EQ(got.status, ClaimStatus::refuted);
  EXPECT_EQ(got.revision, 3);
  EXPECT_EQ(got.conditions, "kept");
  ASSERT_EQ(got.reviews.size(), 2u);
  EXPECT_EQ(got.reviews[0].reason, "earlier");
  const ClaimReview& added = got.reviews[1];
  // The review carries the revision it produced, 3, and not the 2 it was made against.
  EXPECT_EQ(added.claim_revision, 3);
  EXPECT_EQ(added.status, ClaimStatus::refuted);
  EXPECT_EQ(added.evidence, entries);
  // Stored with its padding: spaces are trimmed only to decide whether the reason is blank.
  EXPECT_EQ(added.reason, " why ");
  EXPECT_EQ(added.confirmed_by, "local_user");
  // The length of a UTC time with milliseconds, such as 2025-01-01T00:00:00.000Z.
  EXPECT_EQ(added.confirmed_at.size(), 24u);
  // The answer recomputes the flag; storage keeps false.
  EXPECT_TRUE(got.review_required);
  // SQLite extracts a JSON false as 0, and the helper joins columns with a bar, hence 0|3.
  EXPECT_EQ(rows("SELECT json_extract(claim,'$.review_required'),json_extract(claim,'$.revision') FROM relations"),
            std::vector<std::string>{"0|3"});
  // Times in this fixed-width form sort as text in time order, so a plain string comparison shows
  // that the workspace was touched.
  EXPECT_EQ(rows("SELECT updated_at > '2025-01-01T00:00:00.000Z' FROM workspaces WHERE id='w'"),
            std::vector<std::string>{"1"});
}

// The trigger lets the claim's write happen and then aborts the update of the workspace. The claim
// reading as before shows that both writes stand or fall together.
TEST_F(ClaimReviewStore, AFailingWriteLeavesTheClaimAsItWas) {
  Claim claim;
  claim.status = ClaimStatus::candidate;
  store(relation("r", claim));
  const auto before = stored_claim();
  // The workspace touch comes after the claim's write.
  sql("CREATE TRIGGER refuse_touch BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END");
  auto failed = record(review(ClaimStatus::analogy, {}));
  ASSERT_FALSE(failed);
  // The caller gets the general internal error, and the trigger's own text "injected" does not
  // appear in it.
  expect_error(failed.error(), 500, "internal_error", "服务内部操作失败，详情见服务日志");
  EXPECT_EQ(stored_claim(), before);
}

}  // namespace
}  // namespace qw::relations
