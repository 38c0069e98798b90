/*
 * Drives the relation routes (create, read, update, review, delete) through the API fixture and
 * compares statuses and, for refusals, mostly whole JSON bodies. SetUp prepares two workspaces,
 * three documents and an anchor, and small helpers splice JSON fragments so that a test spells out
 * just the part it varies. The thread through the claim tests is the claim revision: it starts at
 * 1, goes up by one with an accepted update or review, and the next request has to quote the
 * current number. Several refused requests break more than one rule on purpose, which pins down
 * the check that answers first.
 */
#include "api/relations.h"

#include <gtest/gtest.h>

#include <string>

#include "api_fixture.h"
#include "json/convert.h"
#include "records/context.h"

namespace qw::api::test {
namespace {

// Expected both when a new relation arrives with a claim already "verified" and when an update
// tries to raise a claim to "established": neither route may lift a claim that far, whatever
// revision is quoted.
constexpr std::string_view kReviewRouteOnly = "请通过研究状态确认接口提交证据和人工确认";
// One message covers a blank reason and "confirmed":false, so a client cannot tell from the text
// which of the two was at fault.
constexpr std::string_view kConfirmation = "研究状态变更需要人工确认和判断依据";

// gtest builds a new fixture object for each test, so these ids are never carried from one test to
// the next. The second workspace exists to supply a document that is real but foreign to ws_.
class RelationRoutes : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    ws_ = new_workspace("a");
    other_ws_ = new_workspace("b");
    d1_ = document(ws_, "One");
    d2_ = document(ws_, "Two");
    other_doc_ = document(other_ws_, "Else");
    // The anchor hangs on d1_, so the documents have to be created first. Its quote "abc" is the
    // text that document() puts into block "b1", at version 1 of the document.
    auto anchor = call("POST", "/workspaces/" + ws_ + "/anchors",
                       R"({"document_id":")" + d1_ + R"(","version":1,"block_id":"b1","quote":"abc"})");
    // A fatal failure inside SetUp makes gtest skip the test body, so no test runs with an empty
    // anchor_.
    ASSERT_EQ(anchor.status, 201) << anchor.body;
    anchor_ = member(body_of(anchor), "id").as_string();
  }

  // The title is pasted into the JSON unescaped, so it must not contain quotes or backslashes. The
  // block id "b1" and the text "abc" are relied on by the anchor in SetUp.
  std::string document(const std::string& workspace, const std::string& title) {
    return member(new_document(workspace, R"({"title":")" + title + R"(","content":{"blocks":[{"id":"b1","text":"abc"}]}})"),
                  "id")
        .as_string();
  }

  // A context of the workspace whose scene of canvas "v" froze the idea "idea".
  void store_scene() {
    records::Context context;
    context.id = "ctx";
    context.workspace_id = ws_;
    context.created_at = "2025-01-01T00:00:00.000Z";
    records::SceneSnapshot scene;
    scene.canvas_id = "v";
    records::SceneObject idea;
    idea.id = "idea";
    idea.kind = records::SceneObjectKind::idea;
    scene.objects.push_back(idea);
    context.scenes.push_back(scene);
    // Writes the rows straight into the tables, the canvas first and then the context that
    // mentions it. The context JSON sits inside a single-quoted SQL literal, so a value with an
    // apostrophe added above would break the statement.
    run_sql("INSERT INTO canvases VALUES ('v','" + ws_ + "','Canvas',1,'[]',NULL,'t');"
            "INSERT INTO contexts VALUES ('ctx','" + ws_ + "','" + json::to_json_text(context) + "','t')");
  }

  // An empty workspace argument stands for ws_, so a test that wants an unknown workspace has to
  // pass some other text, such as "nothing".
  qw::test::Reply create(const std::string& body, const std::string& workspace = "") {
    return call("POST", "/workspaces/" + (workspace.empty() ? ws_ : workspace) + "/relations", body);
  }
  // EXPECT does not stop the test: on a refusal the error body is still returned, and later
  // lookups in it may fail too. The first failure reported is the one to read.
  json::Value created(const std::string& body) {
    auto reply = create(body);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return body_of(reply);
  }
  // The extra text goes in just before the closing brace, so it has to start with its own comma,
  // as in ,"claim":{...}. With no extra the body holds the two bare document ids and nothing else,
  // which gives a relation without a claim.
  std::string between(const std::string& extra = "") {
    return R"({"source_id":")" + d1_ + R"(","target_id":")" + d2_ + "\"" + extra + "}";
  }
  qw::test::Reply review(const std::string& id, const std::string& body) {
    return call("POST", "/relations/" + id + "/review", body);
  }
  // The evidence argument is the inside of the array: "" gives [], and one evidence() result gives
  // a single item. "confirmed" is fixed to true, so the unconfirmed case has to write out its own
  // body.
  std::string review_body(int expected, const std::string& status, const std::string& evidence,
                          const std::string& reason = "because") {
    return R"({"expected_claim_revision":)" + std::to_string(expected) + R"(,"status":")" + status +
           R"(","evidence":[)" + evidence + R"(],"reason":")" + reason + R"(","confirmed":true})";
  }
  // The version is not checked here, so a test can cite an outdated version or one that does not
  // exist, such as version 5 of d1_.
  std::string evidence(const std::string& document, int version, const std::string& role = "support") {
    return R"({"document_id":")" + document + R"(","version":)" + std::to_string(version) + R"(,"role":")" + role +
           R"(","note":""})";
  }
  // A relation from d1 to d2 with a candidate claim, reviewed once as "supported" (revision 2).
  std::string reviewed_relation() {
    // The claim is created at revision 1, which is the number the review below has to quote;
    // accepting it moves the claim to 2. Tests that start from this helper therefore begin with
    // expected revision 2.
    std::string id = member(created(between(R"(,"claim":{"status":"candidate","conditions":"c","counterexamples":"",)"
                                            R"("sources":[]})")),
                            "id")
                         .as_string();
    // A "supported" status needs evidence in a supporting role, which the default role of
    // evidence() provides.
    auto reply = review(id, review_body(1, "supported", evidence(d1_, 1)));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return id;
  }

  std::string ws_, other_ws_, d1_, d2_, other_doc_, anchor_;
};

TEST_F(RelationRoutes, CreateAnswersTheStoredRelation) {
  // The source is sent as a typed reference alone and the target as a bare id alone. The answer
  // must therefore derive source_id from the reference and leave target_ref null.
  auto reply = create(R"({"source_ref":{"type":"anchor","id":")" + anchor_ + R"("},"target_id":")" + d2_ + R"("})");
  ASSERT_EQ(reply.status, 201) << reply.body;
  json::Value relation = body_of(reply);
  // The server generates the id and the creation time, so both are copied out of the reply before
  // the whole body is compared as text.
  const std::string id = member(relation, "id").as_string();
  const std::string created_at = member(relation, "created_at").as_string();
  // Every field in declaration order, the anchor's id as the source key, the defaults filled in.
  EXPECT_EQ(reply.body, R"({"id":")" + id + R"(","workspace_id":")" + ws_ + R"(","source_id":")" + anchor_ +
                            R"(","target_id":")" + d2_ + R"(","source_ref":{"type":"anchor","id":")" + anchor_ +
                            R"("},"target_ref":null,"kind":"association","label":"","include_in_context":false,)"
                            R"("context_order":0,"claim":null,"created_at":")" + created_at + R"("})");
  EXPECT_EQ(reply.header("content-type"), "application/json");
  auto read = call("GET", "/relations/" + id);
  EXPECT_EQ(read.status, 200);
  // Byte equality with a later GET shows that the create answer matches what was stored, down to
  // the field order.
  EXPECT_EQ(read.body, reply.body);
}

// Runs a table of bodies that must be refused, then checks that none of them left a relation
// behind in ws_.
TEST_F(RelationRoutes, CreateRefusals) {
  struct Case {
    const char* name;
    std::string body;
    std::string workspace;
    long status;
    std::string want;
  };
  // The canvas object has to exist for the row that names it, so that the refusal is about the
  // mismatch. The reference stands for the key "scene:ctx:v:idea", which the bare id "idea" does
  // not equal.
  store_scene();
  // The anchor id that works inside source_ref gives 404 as a bare source_id. An unknown workspace
  // is answered like a foreign document, 422 and not 404, because d1_ does not belong to
  // "nothing". The self link is the shortest possible loop: d1_ to d1_ with include_in_context
  // set.
  const Case kCases[] = {
      {"no source", R"({"target_id":")" + d2_ + R"("})", ws_, 422, error_body("invalid_input", "缺少关系端点")},
      {"no target", R"({"source_id":")" + d1_ + R"("})", ws_, 422, error_body("invalid_input", "缺少关系端点")},
      {"bare id of an anchor", R"({"source_id":")" + anchor_ + R"(","target_id":")" + d2_ + R"("})", ws_, 404,
       error_body("not_found", "未找到记录")},
      {"bare instance id beside its reference",
       R"({"source_id":"idea","source_ref":{"type":"canvas_object","context_id":"ctx","canvas_id":"v",)"
       R"("instance_id":"idea"},"target_id":")" + d2_ + R"("})",
       ws_, 422, error_body("invalid_input", "关系端点标识与类型引用不一致")},
      {"document of another workspace", R"({"source_id":")" + other_doc_ + R"(","target_id":")" + d2_ + R"("})", ws_,
       422, error_body("invalid_input", "文稿属于其他工作区")},
      {"unknown workspace", between(), "nothing", 422, error_body("invalid_input", "文稿属于其他工作区")},
      {"self link in context", R"({"source_id":")" + d1_ + R"(","target_id":")" + d1_ + R"(","include_in_context":true})",
       ws_, 422, error_body("invalid_input", "参与上下文的连线形成了循环")},
      // The claim is refused in the handler, before the unknown workspace could be noticed.
      {"claim past candidate", between(R"(,"claim":{"status":"verified","conditions":"","counterexamples":"",)"
                                       R"("sources":[]})"),
       "nothing", 422, error_body("invalid_input", kReviewRouteOnly)},
  };
  for (const Case& c : kCases) {
    // The trace adds the row's name to a failure message. EXPECT is used in the loop so that one
    // bad row does not hide the rows after it.
    SCOPED_TRACE(c.name);
    auto reply = create(c.body, c.workspace);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
  }
  auto listed = call("GET", "/workspaces/" + ws_);
  ASSERT_EQ(listed.status, 200);
  EXPECT_EQ(member(body_of(listed), "relations"), json::Value(json::Array{}));
}

// Sends a claim with a made-up revision, review flag and review list. The server replaces these
// three with its own values (1, false and an empty list) but keeps the client's sources, so the
// claim is filtered, not dropped.
TEST_F(RelationRoutes, ClientReviewsAreNeverStored) {
  json::Value relation = created(between(
      R"(,"claim":{"status":"candidate","conditions":"c","counterexamples":"","sources":["s"],"revision":9,)"
      R"("review_required":true,"reviews":[{"claim_revision":9,"status":"established","evidence":[],)"
      R"("reason":"forged","confirmed_at":"t","confirmed_by":"local_user"}]})"));
  const json::Value& claim = member(relation, "claim");
  EXPECT_EQ(member(claim, "revision"), json::Value(1));
  EXPECT_EQ(member(claim, "reviews"), json::Value(json::Array{}));
  EXPECT_EQ(member(claim, "review_required"), json::Value(false));
  EXPECT_EQ(member(claim, "sources"), json::Value(json::Array{json::Value("s")}));
  const std::string id = member(relation, "id").as_string();

  // An update carrying reviews keeps the stored (empty) list.
  auto patched = call("PATCH", "/relations/" + id,
                      R"({"expected_claim_revision":1,"claim":{"status":"candidate","conditions":"","counterexamples":"",)"
                      R"("sources":[],"reviews":[{"claim_revision":2,"status":"candidate","evidence":[],)"
                      R"("reason":"forged","confirmed_at":"t","confirmed_by":"local_user"}]}})");
  ASSERT_EQ(patched.status, 200) << patched.body;
  EXPECT_EQ(member(member(body_of(patched), "claim"), "reviews"), json::Value(json::Array{}));
  EXPECT_EQ(member(member(body_of(patched), "claim"), "revision"), json::Value(2));
}

// Starts from a claim at revision 2 and tries four updates. The three refusals must leave the
// revision alone, since the last update succeeds by quoting 2.
TEST_F(RelationRoutes, UpdateGuardsAReviewedClaim) {
  const std::string id = reviewed_relation();
  // Even a change of label alone needs the claim revision once the relation has a claim. Leaving
  // it out gets the same 409 as quoting an old one; the relation in UpdateSides has no claim and
  // is patched without it.
  auto missing = call("PATCH", "/relations/" + id, R"({"label":"x"})");
  EXPECT_EQ(missing.status, 409);
  EXPECT_EQ(missing.body, error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":2})"));
  auto stale = call("PATCH", "/relations/" + id, R"({"label":"x","expected_claim_revision":1})");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, missing.body);
  // The quoted revision is current here, so the 422 can be traced to the status and not to a
  // conflict.
  auto raised = call("PATCH", "/relations/" + id,
                     R"({"expected_claim_revision":2,"claim":{"status":"established","conditions":"",)"
                     R"("counterexamples":"","sources":[]}})");
  EXPECT_EQ(raised.status, 422);
  EXPECT_EQ(raised.body, error_body("invalid_input", kReviewRouteOnly));

  // A label edit counts as a change to the reviewed claim: the revision goes from 2 to 3 and a new
  // review is asked for, while the status "supported" stays as it was.
  auto labelled = call("PATCH", "/relations/" + id, R"({"label":"x","expected_claim_revision":2})");
  ASSERT_EQ(labelled.status, 200) << labelled.body;
  json::Value relation = body_of(labelled);
  EXPECT_EQ(member(relation, "label"), json::Value("x"));
  EXPECT_EQ(member(member(relation, "claim"), "revision"), json::Value(3));
  EXPECT_EQ(member(member(relation, "claim"), "review_required"), json::Value(true));
  EXPECT_EQ(member(member(relation, "claim"), "status"), json::Value("supported"));
  EXPECT_EQ(call("GET", "/relations/" + id).body, labelled.body);
}

// Moves the target of one relation from a document to a canvas object and back, so the steps
// depend on their order.
TEST_F(RelationRoutes, UpdateSides) {
  store_scene();
  const std::string id = member(created(between()), "id").as_string();
  // The reference is the same as in the next request; the one difference is include_in_context, so
  // it is the combination of that flag with a canvas object that is refused.
  auto in_context_object = call("PATCH", "/relations/" + id,
                                R"({"target_ref":{"type":"canvas_object","context_id":"ctx","canvas_id":"v",)"
                                R"("instance_id":"idea"},"include_in_context":true})");
  EXPECT_EQ(in_context_object.status, 422);
  EXPECT_EQ(in_context_object.body,
            error_body("invalid_input", "旧版上下文连线用于文稿端点，精确材料通过上下文选择提交"));
  auto to_object = call("PATCH", "/relations/" + id,
                        R"({"target_ref":{"type":"canvas_object","context_id":"ctx","canvas_id":"v",)"
                        R"("instance_id":"idea"}})");
  ASSERT_EQ(to_object.status, 200) << to_object.body;
  // The stored key joins the context, canvas and instance ids behind a "scene" prefix: ctx, v and
  // idea give "scene:ctx:v:idea".
  EXPECT_EQ(member(body_of(to_object), "target_id"), json::Value("scene:ctx:v:idea"));
  // A different bare id clears the reference.
  auto back = call("PATCH", "/relations/" + id, R"({"target_id":")" + d2_ + R"("})");
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(member(body_of(back), "target_ref"), json::Value());
  auto unknown = call("PATCH", "/relations/nothing", R"({"label":"x"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, error_body("not_found", "未找到记录"));
}

// Puts one candidate claim at revision 1 through every refusal in the table and then through two
// accepted reviews. The refusals must not use up the revision, because the first accepted review
// still quotes 1.
TEST_F(RelationRoutes, ReviewRules) {
  const std::string id = member(created(between(R"(,"claim":{"status":"candidate","conditions":"c",)"
                                                R"("counterexamples":"","sources":[]})")),
                                "id")
                             .as_string();
  struct Case {
    const char* name;
    std::string target;
    std::string body;
    long status;
    std::string want;
  };
  // The role decides, not the document: version 1 of d1_ backs "supported" as support but not as a
  // counterexample, and for "refuted" it is the other way round. A reason of three spaces counts
  // as blank. Quoting 0 is stale because the claim stands at 1.
  const Case kCases[] = {
      // The handler's checks come before any storage access: an unknown relation is not noticed.
      {"blank reason, unknown relation", "nothing", review_body(1, "candidate", "", "   "), 422,
       error_body("invalid_input", kConfirmation)},
      {"not confirmed", id,
       R"({"expected_claim_revision":1,"status":"analogy","evidence":[],"reason":"r","confirmed":false})", 422,
       error_body("invalid_input", kConfirmation)},
      {"supported by a counterexample only", id, review_body(1, "supported", evidence(d1_, 1, "counterexample")), 422,
       error_body("invalid_input", "支持状态需要支持证据或论证来源")},
      {"refuted by support only", id, review_body(1, "refuted", evidence(d1_, 1)), 422,
       error_body("invalid_input", "被反驳状态需要反例证据")},
      {"established without evidence", id, review_body(1, "established", ""), 422,
       error_body("invalid_input", "该研究状态需要带版本的证据")},
      {"unknown relation", "nothing", review_body(1, "candidate", ""), 404, error_body("not_found", "未找到记录")},
      // The evidence is checked before the claim revision, which is stale in these two.
      {"evidence of another workspace", id, review_body(0, "supported", evidence(other_doc_, 1)), 422,
       error_body("invalid_input", "文稿属于其他工作区")},
      {"unknown evidence version", id, review_body(0, "supported", evidence(d1_, 5)), 404,
       error_body("not_found", "未找到记录")},
      {"stale revision", id, review_body(0, "candidate", ""), 409,
       error_body("claim_version_conflict", "研究关系已更新，请读取当前内容后确认",
                  R"({"current_claim_revision":1,"current_version":1})")},
  };
  // Taken after creation and compared as text after the table, so a refused review that changed
  // any field of the relation would show.
  const std::string before = call("GET", "/relations/" + id).body;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = review(c.target, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
  }
  EXPECT_EQ(call("GET", "/relations/" + id).body, before);

  // "verified" is accepted as input but stored as "established", in the claim and in the review
  // entry alike. Evidence in the role "derivation" is enough for it.
  auto verified = review(id, review_body(1, "verified", evidence(d1_, 1, "derivation"), " why "));
  ASSERT_EQ(verified.status, 200) << verified.body;
  json::Value claim = member(body_of(verified), "claim");
  EXPECT_EQ(member(claim, "status"), json::Value("established"));
  EXPECT_EQ(member(claim, "revision"), json::Value(2));
  const json::Value& added = member(claim, "reviews").as_array().at(0);
  EXPECT_EQ(member(added, "status"), json::Value("established"));
  // The entry records the revision that the review produced, 2, and not the 1 that the request
  // quoted.
  EXPECT_EQ(member(added, "claim_revision"), json::Value(2));
  // The reason is stored with its outer spaces, although one made up of spaces alone is refused.
  EXPECT_EQ(member(added, "reason"), json::Value(" why "));
  EXPECT_EQ(member(added, "confirmed_by"), json::Value("local_user"));

  // Back to analogy without evidence; the earlier review stays.
  auto lowered = review(id, review_body(2, "analogy", ""));
  ASSERT_EQ(lowered.status, 200) << lowered.body;
  claim = member(body_of(lowered), "claim");
  // The size is asserted first because the next line reads entry 1; the order shows that new
  // reviews are appended.
  ASSERT_EQ(member(claim, "reviews").as_array().size(), 2u);
  EXPECT_EQ(member(member(claim, "reviews").as_array()[1], "status"), json::Value("analogy"));
}

// A review cannot create a claim: with valid evidence and confirmation it is still refused until
// the relation has one.
TEST_F(RelationRoutes, ReviewOfARelationWithoutClaim) {
  const std::string id = member(created(between()), "id").as_string();
  auto reply = review(id, review_body(1, "candidate", evidence(d1_, 1)));
  EXPECT_EQ(reply.status, 422);
  EXPECT_EQ(reply.body, error_body("invalid_input", "请先填写研究关系的对应与条件"));
  // The extra key "confirmed_by" gets the body itself rejected, with a plain text answer instead
  // of the JSON error above. A client therefore cannot name who confirmed; the server fills in
  // "local_user".
  auto unknown_key = review(id, R"({"expected_claim_revision":1,"status":"analogy","evidence":[],"reason":"r",)"
                                R"("confirmed":true,"confirmed_by":"someone"})");
  EXPECT_EQ(unknown_key.status, 422);
  EXPECT_EQ(unknown_key.header("content-type"), "text/plain; charset=utf-8");
}

// The flag follows the cited document's version without any write to the relation: false while d1_
// is at version 1, true once an edit moves it to 2, and false again after a review that cites
// version 2.
TEST_F(RelationRoutes, ReviewRequiredFollowsTheEvidenceDocuments) {
  const std::string id = reviewed_relation();  // evidence: d1 at version 1, its current version
  auto current = call("GET", "/relations/" + id);
  EXPECT_EQ(member(member(body_of(current), "claim"), "review_required"), json::Value(false));
  auto edited = call("PATCH", "/documents/" + d1_,
                     R"({"expected_version":1,"content":{"blocks":[{"id":"b1","text":"changed"}]}})");
  ASSERT_EQ(edited.status, 200) << edited.body;
  auto behind = call("GET", "/relations/" + id);
  EXPECT_EQ(member(member(body_of(behind), "claim"), "review_required"), json::Value(true));
  // The workspace read lists it the same way.
  auto workspace = body_of(call("GET", "/workspaces/" + ws_));
  EXPECT_EQ(member(member(member(workspace, "relations").as_array().at(0), "claim"), "review_required"),
            json::Value(true));

  // A review citing the old version is accepted and answered as still requiring review.
  auto again = review(id, review_body(2, "supported", evidence(d1_, 1)));
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(member(member(body_of(again), "claim"), "review_required"), json::Value(true));
  // Two separate counters meet in this call: 3 is the claim revision and 2 is the document
  // version.
  auto renewed = review(id, review_body(3, "supported", evidence(d1_, 2)));
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  EXPECT_EQ(member(member(body_of(renewed), "claim"), "review_required"), json::Value(false));
}

TEST_F(RelationRoutes, Delete) {
  const std::string id = member(created(between()), "id").as_string();
  auto deleted = call("DELETE", "/relations/" + id);
  EXPECT_EQ(deleted.status, 204);
  EXPECT_EQ(deleted.body, "");
  auto gone = call("GET", "/relations/" + id);
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, error_body("not_found", "未找到记录"));
  // Deleting again answers 404 and not another 204, so a client that repeats the request has to
  // expect it.
  auto again = call("DELETE", "/relations/" + id);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body, error_body("not_found", "未找到记录"));
}

}  // namespace
}  // namespace qw::api::test
