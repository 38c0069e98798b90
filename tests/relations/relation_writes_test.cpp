/*
 * Runs creating, updating and deleting relations against a real store and compares both the
 * returned value and the rows left behind. Endpoint resolution, the context link check and the
 * claim rules meet in these writes, so several tests fix the order in which they refuse. For a
 * late failure a trigger aborts the update of the workspace row; comparing the relation rows
 * before and after then shows that the write was undone as a whole.
 */
#include "relations/relation_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/relation_statements.h"
#include "relations/relation_store.h"

namespace qw::relations {
namespace {

using records::Claim;
using records::ClaimReview;
using records::ClaimStatus;
using records::Relation;
using records::RelationInput;
using records::ResearchAnchor;
using records::ResearchCanvasObject;
using records::ResearchDocument;
using testing::expect_error;
using testing::expect_invalid;
using testing::expect_not_found;

// The text is the same for each internal failure, so a cause such as the trigger's 'injected' does
// not reach the caller.
constexpr std::string_view kInternal = "服务内部操作失败，详情见服务日志";

// Gives bare ids without references; what is not set here stays at the defaults of RelationInput.
RelationInput between(std::string source, std::string target) {
  RelationInput input;
  input.source_id = std::move(source);
  input.target_id = std::move(target);
  return input;
}

// Wraps the writes so that each runs under the connection lock, and reads the stored state back
// without going through them.
class RelationWrites : public testing::RelationStore {
 protected:
  // The input is taken by value and moved on, so a test can change its own copy and send it again.
  std::expected<Relation, error::ApiError> create(RelationInput input, std::string workspace = "w") {
    return call([&](db::Connection& c) { return create_relation(c, workspace, std::move(input)); });
  }
  std::expected<Relation, error::ApiError> update(std::string id, RelationInput input) {
    return call([&](db::Connection& c) { return apply_relation_update(c, id, std::move(input)); });
  }
  // Reads through the statement layer, hence the StorageError instead of an ApiError.
  std::expected<Relation, db::StorageError> stored(const std::string& id) {
    return run([&id](db::Connection& c) { return db::get_relation(c, id); });
  }
  // Takes all columns in a fixed order, so two results are equal only if no relation row changed.
  std::vector<std::string> relation_rows() { return rows("SELECT * FROM relations ORDER BY id"); }

  // The single review makes the revision number mandatory on update. Its evidence names version 2
  // of d1, which is the current version in the fixture, and the review carries the same revision
  // as the claim.
  static Claim reviewed_claim(ClaimStatus status, std::int64_t revision, std::int64_t evidence_version = 2) {
    Claim claim;
    claim.status = status;
    claim.revision = revision;
    claim.reviews.push_back(ClaimReview{revision, status, {{"d1", evidence_version, {}, {}, "n"}}, "r", "t", "local_user"});
    return claim;
  }
};

TEST_F(RelationWrites, CreateFillsTheDefaults) {
  auto created = create(between("d1", "d2"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->kind, "association");
  EXPECT_EQ(created->label, "");
  EXPECT_FALSE(created->include_in_context);
  EXPECT_EQ(created->context_order, 0);
  EXPECT_FALSE(created->claim);
  // Id and time are new in each run, so only their lengths are checked: 36 for a UUID with
  // hyphens, 24 for a time such as 2025-01-01T00:00:00.000Z.
  EXPECT_EQ(created->id.size(), 36u);
  EXPECT_EQ(created->created_at.size(), 24u);
  auto read_back = stored(created->id);
  ASSERT_TRUE(read_back);
  // The returned relation must equal the stored one in full, including the generated id and time.
  EXPECT_EQ(*read_back, *created);
}

TEST_F(RelationWrites, CreateResolvesBothSides) {
  // Only references are sent, so both stored ids must be derived from them.
  RelationInput input;
  input.source_ref = ResearchAnchor{"a1"};
  input.target_ref = ResearchCanvasObject{"ctx", "v", "idea"};
  // An empty kind counts as given and is kept; only a missing kind becomes "association".
  input.kind = "";
  input.label = "l";
  auto created = create(input);
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->source_id, "a1");
  EXPECT_EQ(created->target_id, "scene:ctx:v:idea");
  EXPECT_EQ(created->source_ref, input.source_ref);
  EXPECT_EQ(created->kind, "");

  struct Case {
    const char* name;
    RelationInput input;
    std::string workspace;
    std::uint16_t status;
    std::string_view message;
  };
  RelationInput no_target;
  no_target.source_id = "d1";
  // The workspace "nothing" is not reported as missing: d1 simply does not belong to it. In the
  // row where both sides fail, the target alone would give a 404, so the 422 comes from the
  // source.
  const Case kCases[] = {
      {"no source", RelationInput{}, "w", 422, "缺少关系端点"},
      {"no target", no_target, "w", 422, "缺少关系端点"},
      {"unknown workspace fails at the source", between("d1", "d2"), "nothing", 422, "文稿属于其他工作区"},
      // The source is resolved before the target.
      {"both sides failing", between("e1", "nothing"), "w", 422, "文稿属于其他工作区"},
      {"target of another workspace", between("d1", "e1"), "w", 422, "文稿属于其他工作区"},
  };
  // Taken after the successful create above, so this already holds one row that the refusals must
  // leave alone.
  const auto before = relation_rows();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto refused = create(c.input, c.workspace);
    ASSERT_FALSE(refused);
    expect_error(refused.error(), c.status, "invalid_input", c.message);
  }
  EXPECT_EQ(relation_rows(), before);
}

TEST_F(RelationWrites, CreateChecksTheContextLink) {
  RelationInput first = between("d1", "d2");
  first.include_in_context = true;
  ASSERT_TRUE(create(first));
  RelationInput back = between("d2", "d1");
  back.include_in_context = true;
  // d1 -> d2 is already stored in context, so d2 -> d1 closes the circle. Out of context the same
  // pair is accepted below, next to the first relation.
  auto cycle = create(back);
  ASSERT_FALSE(cycle);
  expect_invalid(cycle.error(), "参与上下文的连线形成了循环");
  back.include_in_context = false;
  EXPECT_TRUE(create(back));
}

TEST_F(RelationWrites, AFailingCreateStoresNothing) {
  // The workspace touch is the last write, after the insert.
  sql("CREATE TRIGGER refuse_touch BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END");
  auto failed = create(between("d1", "d2"));
  ASSERT_FALSE(failed);
  expect_error(failed.error(), 500, "internal_error", kInternal);
  // The fixture stores no relation by itself, so an empty table means that the finished insert was
  // rolled back.
  EXPECT_TRUE(relation_rows().empty());
}

TEST_F(RelationWrites, UpdateClaimGuards) {
  // Revision 3 with one review: an update must name exactly 3, even when it does not touch the
  // claim.
  store(relation("r", reviewed_claim(ClaimStatus::supported, 3)));
  RelationInput label_only;
  label_only.label = "new";
  auto missing = update("r", label_only);
  ASSERT_FALSE(missing);
  expect_error(missing.error(), 409, "version_conflict", "内容已更新，请读取当前版本后提交");
  // The conflict carries the current revision, so the caller learns which version it has to read.
  EXPECT_EQ(missing.error().details, json::Value(json::Object{{"current_version", json::Value(3)}}));
  label_only.expected_claim_revision = 2;
  auto stale = update("r", label_only);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().code, "version_conflict");

  // The revision guard comes before the status guard.
  RelationInput raise;
  // Both guards would refuse this body, the number being stale and the status raised; the conflict
  // code shows which one spoke.
  raise.expected_claim_revision = 2;
  raise.claim = reviewed_claim(ClaimStatus::established, 3);
  auto stale_raise = update("r", raise);
  ASSERT_FALSE(stale_raise);
  EXPECT_EQ(stale_raise.error().code, "version_conflict");
  // Raising the state is for the review route, even with the right revision; the status guard
  // comes before the sides are resolved.
  raise.expected_claim_revision = 3;
  // An unknown source would give a 404 if it were resolved, so the 422 below can only come from
  // the status guard.
  raise.source_id = "nothing";
  auto raised = update("r", raise);
  ASSERT_FALSE(raised);
  expect_invalid(raised.error(), "请通过研究状态确认接口提交证据和人工确认");

  // A label-only change with the right revision still advances the claim.
  label_only.expected_claim_revision = 3;
  // The claim goes from 3 to 4 and is marked for review although only the label changed; its
  // review stays. A second update would have to send 4.
  auto labelled = update("r", label_only);
  ASSERT_TRUE(labelled) << labelled.error().message;
  EXPECT_EQ(labelled->label, "new");
  EXPECT_EQ(labelled->claim->revision, 4);
  EXPECT_TRUE(labelled->claim->review_required);
  ASSERT_EQ(labelled->claim->reviews.size(), 1u);
  auto read_back = stored("r");
  ASSERT_TRUE(read_back);
  // The advanced revision and the review mark must be in the stored row too, not just in the
  // returned value.
  EXPECT_EQ(*read_back, *labelled);
}

TEST_F(RelationWrites, UpdateKeepsTheStoredReviewsAndState) {
  store(relation("r", reviewed_claim(ClaimStatus::supported, 3)));
  RelationInput keep;
  keep.expected_claim_revision = 3;
  Claim sent;
  // The status equals the stored one, so the status guard lets it pass and the conditions can
  // change.
  sent.status = ClaimStatus::supported;
  sent.conditions = "new conditions";
  // Neither this number nor the review below may get through: the new revision is the stored 3
  // plus one, and the list keeps the stored review with reason "r".
  sent.revision = 40;
  sent.reviews.push_back(ClaimReview{41, ClaimStatus::supported, {}, "forged", "t", "local_user"});
  keep.claim = sent;
  auto kept = update("r", keep);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_EQ(kept->claim->conditions, "new conditions");
  EXPECT_EQ(kept->claim->revision, 4);
  ASSERT_EQ(kept->claim->reviews.size(), 1u);
  EXPECT_EQ(kept->claim->reviews[0].reason, "r");
  EXPECT_TRUE(kept->claim->review_required);
}

TEST_F(RelationWrites, UpdateGivesANewClaimRevisionOne) {
  // Stored without a claim, so the sent one is treated as new: 7 becomes 1, the review is dropped
  // and no review is required.
  store(relation("r"));
  RelationInput input;
  input.expected_claim_revision = 99;  // ignored without a stored claim
  Claim sent;
  sent.status = ClaimStatus::candidate;
  sent.revision = 7;
  sent.reviews.push_back(ClaimReview{7, ClaimStatus::candidate, {}, "forged", "t", "local_user"});
  input.claim = sent;
  auto updated = update("r", input);
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->claim->revision, 1);
  EXPECT_TRUE(updated->claim->reviews.empty());
  EXPECT_FALSE(updated->claim->review_required);
}

TEST_F(RelationWrites, UpdateResolvesOnlyTheSidesItNames) {
  Relation with_ref = relation("r");
  with_ref.source_ref = ResearchDocument{"d1"};
  store(with_ref);
  // The same source id keeps the stored reference and is not resolved again.
  RelationInput same = between("d1", "d2");
  auto kept = update("r", same);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->source_ref, with_ref.source_ref);

  // A different bare id is resolved and clears the reference.
  RelationInput other;
  // The target is already d2, so the relation now runs from d2 to itself. This passes because it
  // is out of context, where cycles are not checked.
  other.source_id = "d2";
  auto cleared = update("r", other);
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ(cleared->source_id, "d2");
  EXPECT_FALSE(cleared->source_ref);

  // A stored side that no longer resolves is not checked again while the body leaves it alone.
  sql("UPDATE relations SET target_id='gone'");
  // Names neither side, so the broken target is carried over as it is.
  RelationInput label;
  label.label = "x";
  EXPECT_TRUE(update("r", label));
  RelationInput foreign;
  // Naming a side brings its checks back, here against a document of workspace w2.
  foreign.target_ref = ResearchDocument{"e1"};
  auto refused = update("r", foreign);
  ASSERT_FALSE(refused);
  expect_invalid(refused.error(), "文稿属于其他工作区");
}

TEST_F(RelationWrites, UpdateChecksTheContextLink) {
  // An object as target is fine while the relation is out of context, so it can be stored first.
  Relation to_object = relation("r");
  to_object.target_id = "scene:ctx:v:idea";
  to_object.target_ref = ResearchCanvasObject{"ctx", "v", "idea"};
  store(to_object);
  RelationInput in_context;
  // The body names no side, yet the update is refused: the check looks at the relation as it would
  // be after the change, stored target included.
  in_context.include_in_context = true;
  auto refused = update("r", in_context);
  ASSERT_FALSE(refused);
  expect_invalid(refused.error(), "旧版上下文连线用于文稿端点，精确材料通过上下文选择提交");

  // d1 -> d2 in context turned around under its own id passes.
  Relation forward = relation("f");
  forward.include_in_context = true;
  store(forward);
  // Both ends change in one update. Were the stored d1 -> d2 still counted beside the new
  // direction, this would be a cycle.
  RelationInput reverse = between("d2", "d1");
  EXPECT_TRUE(update("f", reverse));
}

TEST_F(RelationWrites, AFailingUpdateChangesNothing) {
  // The claim starts at revision 1 and the right number is sent below, so the guards pass and the
  // failure comes from the trigger.
  store(relation("r", reviewed_claim(ClaimStatus::candidate, 1)));
  const auto before = relation_rows();
  sql("CREATE TRIGGER refuse_touch BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END");
  RelationInput input;
  input.expected_claim_revision = 1;
  input.label = "changed";
  auto failed = update("r", input);
  ASSERT_FALSE(failed);
  expect_error(failed.error(), 500, "internal_error", kInternal);
  // Covers the label and the claim revision alike; a revision that had advanced alone would make
  // the caller's next number stale.
  EXPECT_EQ(relation_rows(), before);
}

TEST_F(RelationWrites, UpdateOfAMissingEvidenceDocumentFails) {
  store(relation("r", reviewed_claim(ClaimStatus::candidate, 1)));
  // Edits only the claim column, so the relation's own source d1 still exists and just the
  // evidence points nowhere.
  sql("UPDATE relations SET claim=replace(claim,'\"d1\"','\"gone\"')");
  RelationInput input;
  // The body changes nothing else, yet the evidence of the kept review is looked up, and its
  // missing document gives the 404.
  input.expected_claim_revision = 1;
  auto failed = update("r", input);
  ASSERT_FALSE(failed);
  expect_not_found(failed.error());
}

TEST_F(RelationWrites, Delete) {
  store(relation("r"));
  // Deleting an unknown id is an error, not a silent success.
  auto unknown = call([](db::Connection& c) { return remove_relation(c, "nothing"); });
  ASSERT_FALSE(unknown);
  expect_not_found(unknown.error());
  EXPECT_TRUE(call([](db::Connection& c) { return remove_relation(c, "r"); }));
  EXPECT_TRUE(relation_rows().empty());
  // Deleting also moves the workspace's update time forward. Times in this format sort as text,
  // and a true comparison reads back as "1".
  EXPECT_EQ(rows("SELECT updated_at > '2025-01-01T00:00:00.000Z' FROM workspaces WHERE id='w'"),
            std::vector<std::string>{"1"});
}

TEST_F(RelationWrites, AFailingDeleteKeepsTheRelation) {
  store(relation("r"));
  const auto before = relation_rows();
  sql("CREATE TRIGGER refuse_touch BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END");
  // The trigger aborts the workspace update that goes with the delete; the relation must then be
  // back with all its columns.
  auto failed = call([](db::Connection& c) { return remove_relation(c, "r"); });
  ASSERT_FALSE(failed);
  expect_error(failed.error(), 500, "internal_error", kInternal);
  EXPECT_EQ(relation_rows(), before);
}

}  // namespace
}  // namespace qw::relations
