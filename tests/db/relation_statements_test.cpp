/*
 * Checks relations from both sides: typed records go in through insert_relation and come back
 * through get_relation and list_relations, while raw SQL inspects or damages the same rows
 * directly. The two read paths are checked for the same recomputed review flag and the same
 * missing-document failure. Expected flags depend on the seeded document "d" being at version 2,
 * so changing that seed changes the meaning of the evidence numbers below.
 */
#include "db/relation_statements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/store_fixture.h"

namespace qw::db {
namespace {

using records::Claim;
using records::ClaimReview;
using records::ClaimStatus;
using records::EvidenceRef;
using records::Relation;
using testing::expect_internal;
using testing::expect_not_found;

class RelationStatements : public testing::StoreTest {
 protected:
  // Evidence in the review cases points at "d". Version 2 is therefore the current one and version
  // 1 counts as behind.
  void SetUp() override {
    StoreTest::SetUp();
    // Document "d" is at version 2.
    sql("INSERT INTO documents VALUES ('d','w','t','note',2,'{}','t','t');"
        "INSERT INTO document_versions VALUES ('d',1,'t','{}','t','create'),('d',2,'t','{}','t','edit')");
  }

  // Only id and created_at vary; claim and both endpoint references stay unset, which is what the
  // bare relation relies on. The negative context_order makes a round trip prove that the sign
  // survives.
  static Relation relation(std::string id, std::string created_at) {
    Relation r;
    r.id = std::move(id);
    r.workspace_id = "w";
    r.source_id = "s";
    r.target_id = "t";
    r.kind = "supports";
    r.label = "label";
    r.include_in_context = true;
    r.context_order = -3;
    r.created_at = std::move(created_at);
    return r;
  }

  std::expected<void, StorageError> insert(const Relation& r) {
    return run([&r](Connection& c) { return insert_relation(c, r); });
  }
  std::expected<Relation, StorageError> get(const char* id) {
    return run([id](Connection& c) { return get_relation(c, id); });
  }
};

// The record inserted first, r1, has the later created_at. Listing must return r2 before r1, so
// neither insertion order nor id order would pass.
TEST_F(RelationStatements, RoundTripWithClaimAndReferences) {
  Relation full = relation("r1", "2025-01-02T00:00:00.000Z");
  full.source_ref = records::ResearchEndpoint(records::ResearchDocument{"s"});
  full.target_ref = records::ResearchEndpoint(records::ResearchCanvasObject{"ctx", "canvas", "obj"});
  Claim claim;
  claim.status = ClaimStatus::candidate;
  claim.sources = {"a"};
  full.claim = claim;
  Relation bare = relation("r2", "2025-01-01T00:00:00.000Z");
  bare.include_in_context = false;
  for (const Relation& r : {full, bare}) ASSERT_TRUE(insert(r));
  // Ordering by id puts r2 at index 1. quote() renders SQL NULL as NULL but the text null as
  // 'null', so unset fields are shown to be stored as real NULLs and not as JSON.
  EXPECT_EQ(rows("SELECT id,include_in_context,quote(claim),quote(source_ref),target_ref FROM relations ORDER BY id")[1],
            "r2|0|NULL|NULL|NULL");
  // Comparing the raw text fixes the stored key order and the lower-case type tag, which a round
  // trip alone would not notice.
  EXPECT_EQ(rows("SELECT source_ref FROM relations WHERE id='r1'"),
            std::vector<std::string>{R"({"type":"document","id":"s"})"});
  auto read_back = get("r1");
  ASSERT_TRUE(read_back) << read_back.error().cause;
  EXPECT_EQ(*read_back, full);
  auto listed = run([](Connection& c) { return list_relations(c, "w"); });
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], bare);
  EXPECT_EQ((*listed)[1], full);
  auto missing = get("nothing");
  ASSERT_FALSE(missing);
  expect_not_found(missing.error());
}

TEST_F(RelationStatements, ReviewRequiredIsRecomputedOnEveryRead) {
  // Builds a verified review whose evidence all cites "d", one entry for each version given.
  auto reviewed = [](std::int64_t claim_revision, std::vector<std::int64_t> evidence_versions) {
    ClaimReview review;
    review.claim_revision = claim_revision;
    review.status = ClaimStatus::verified;
    for (std::int64_t version : evidence_versions) review.evidence.push_back(EvidenceRef{"d", version, {}, {}, {}});
    return review;
  };
  struct Case {
    const char* name;
    ClaimStatus status;
    std::vector<ClaimReview> reviews;
    bool stored;
    bool want;
  };
  // Each stored flag is the opposite of the wanted one, so a reader that returned the column
  // unchanged would fail every row. The claim is at revision 2: reviewed(2, {2, 1}) matches the
  // revision but cites version 1 of "d", so review is required, and reviewed(1, {2}) has current
  // evidence but the wrong revision. Unreviewed claims need review when verified or refuted, not
  // when analogy or candidate.
  const Case kCases[] = {
      {"unreviewed analogy", ClaimStatus::analogy, {}, true, false},
      {"unreviewed candidate", ClaimStatus::candidate, {}, true, false},
      {"unreviewed verified", ClaimStatus::verified, {}, false, true},
      {"unreviewed refuted", ClaimStatus::refuted, {}, false, true},
      {"review of this revision, evidence current", ClaimStatus::verified, {reviewed(2, {2, 2})}, true, false},
      {"review of this revision, one evidence behind", ClaimStatus::verified, {reviewed(2, {2, 1})}, false, true},
      {"review of an older revision", ClaimStatus::verified, {reviewed(1, {2})}, false, true},
      {"only the last review counts", ClaimStatus::verified, {reviewed(1, {1}), reviewed(2, {2})}, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The id "r" is reused and the checks below expect exactly one row, so the previous case has
    // to go first.
    sql("DELETE FROM relations");
    Relation r = relation("r", "t");
    Claim claim;
    claim.status = c.status;
    claim.revision = 2;
    claim.reviews = c.reviews;
    claim.review_required = c.stored;
    r.claim = claim;
    ASSERT_TRUE(insert(r));
    auto one = get("r");
    ASSERT_TRUE(one) << one.error().cause;
    EXPECT_EQ(one->claim->review_required, c.want);
    auto listed = run([](Connection& connection) { return list_relations(connection, "w"); });
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->at(0).claim->review_required, c.want);
    // Both reads have happened by now, yet the column still holds the inserted value: recomputing
    // must not write back.
    EXPECT_EQ(rows("SELECT json_extract(claim,'$.review_required') FROM relations"),
              std::vector<std::string>{c.stored ? "1" : "0"});
  }
}

// Inserting does not check that the evidence document exists; the lookup happens on reading. One
// such relation makes the entire list fail instead of being skipped.
TEST_F(RelationStatements, AMissingEvidenceDocumentFailsTheRead) {
  Relation r = relation("r", "t");
  Claim claim;
  claim.reviews.push_back(ClaimReview{1, ClaimStatus::verified, {EvidenceRef{"gone", 1, {}, {}, {}}}, "", "", ""});
  r.claim = claim;
  ASSERT_TRUE(insert(r));
  auto one = get("r");
  ASSERT_FALSE(one);
  expect_not_found(one.error());
  auto listed = run([](Connection& c) { return list_relations(c, "w"); });
  ASSERT_FALSE(listed);
  expect_not_found(listed.error());
}

TEST_F(RelationStatements, UnreadableColumnsAreInternalFailures) {
  // The text 'null' differs from SQL NULL, which the starting row holds legitimately in claim. The
  // endpoint cases show that type tags are case-sensitive and that extra keys are refused.
  const char* kCorruptions[] = {"claim='null'", "claim='{}'", "source_ref='{\"type\":\"Document\",\"id\":\"x\"}'",
                                "target_ref='{\"type\":\"document\",\"id\":\"x\",\"more\":1}'",
                                "include_in_context='yes'", "context_order=0.5", "label=x'00'"};
  for (const char* corruption : kCorruptions) {
    SCOPED_TRACE(corruption);
    // Raw SQL is used because a typed Relation could not hold these values. The row is valid
    // before the UPDATE, so the failure comes from the one corrupted column; the values follow the
    // table's column order.
    sql("DELETE FROM relations; INSERT INTO relations VALUES ('r','w','s','t','k','l',1,0,NULL,'t',NULL,NULL);"
        "UPDATE relations SET " + std::string(corruption));
    auto one = get("r");
    ASSERT_FALSE(one);
    expect_internal(one.error());
  }
}

}  // namespace
}  // namespace qw::db
