/*
 * Checks the route that turns the saved answer of a failed canvas run into a result after the
 * fact. The fixture writes contexts and runs straight into the store, so each test can choose a
 * run's status, usage and answer freely before it posts the recovery. The tests cover a successful
 * recovery and its repetition, the refused runs, an output that cannot be used, an output without
 * actions, and runs that already have a proposal. Dumps taken before and after a request show
 * where nothing may be written.
 */
#include "api/canvas_proposals.h"

#include <gtest/gtest.h>

#include <string>

#include "json/convert.h"
#include "proposal_store.h"

namespace qw::api::test {
namespace {

constexpr std::string_view kNotRecoverable = "恢复提案需要已完成模型输出的失败画布运行";

// A canvas output whose answer has an over-escaped formula and one document to create.
constexpr std::string_view kOutput =
    R"({"answer":"Done $\\\\alpha$","create_documents":[{"key":"k","title":"T","text":"x","kind":"note",)"
    R"("bounds":[0,0,1,1],"source_numbers":[1]}]})";

class RecoveryRoutes : public ProposalStore {
 protected:
  void SetUp() override {
    ProposalStore::SetUp();
    ws_ = new_workspace();
    doc_ = member(new_document(ws_, R"({"title":"D","content":{"blocks":[{"id":"b1","text":"x"}]}})"), "id").as_string();
    records::Context canvas;
    canvas.id = "ctx";
    canvas.workspace_id = ws_;
    canvas.mode = records::ContextMode::canvas;
    canvas.question = "Q";
    records::ContextSource source;
    source.number = 1;
    source.document_id = doc_;
    canvas.sources = {source};
    // The recovered proposal takes its canvas id from this scene, and the write scope allows the
    // document creation that kOutput asks for.
    records::SceneSnapshot scene;
    scene.canvas_id = "cv";
    scene.revision = 3;
    scene.write_scope.allow_create = true;
    canvas.scenes = {scene};
    canvas.created_at = "2025-01-01T00:00:00.000Z";
    store_context(canvas);
    // The copy differs from the canvas context only in id and mode, so a refusal for "dctx" cannot
    // be due to missing sources or scenes.
    records::Context discussion = canvas;
    discussion.id = "dctx";
    discussion.mode = records::ContextMode::discussion;
    store_context(discussion);
  }

  // A failed run that stopped with `usage` after writing `answer`.
  void failed_run(const std::string& id, std::optional<json::Value> usage, std::string answer = std::string(kOutput),
                  const std::string& context = "ctx", records::RunStatus status = records::RunStatus::failed) {
    records::Run run = run_of(id, ws_, context, status);
    run.usage = std::move(usage);
    run.answer = std::move(answer);
    // Set for any status, including succeeded, and expected again in the proposal's
    // recovered_from.
    run.error = "provider_error: cut";
    store_run(run);
  }

  // `reason` is a JSON value and not a string, so a case can also store a number as the finish
  // reason.
  static json::Value usage(json::Value reason) {
    return json::Object{{"finish_reason", std::move(reason)}, {"total_tokens", 5}};
  }

  qw::test::Reply recover(const std::string& id) { return call("POST", "/runs/" + id + "/recover-canvas-proposal"); }

  std::string ws_, doc_;
};

TEST_F(RecoveryRoutes, RecoversAFinishedFailedCanvasRun) {
  failed_run("r", usage("tool_calls"));
  auto reply = recover("r");
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Position 0 means the body starts with these three keys in this order.
  EXPECT_EQ(reply.body.find(R"({"id":"r","workspace_id":")" + ws_ + R"(","context_id":"ctx")"), 0u) << reply.body;
  json::Value run = body_of(reply);
  EXPECT_EQ(member(run, "status").as_string(), "succeeded");
  EXPECT_TRUE(member(run, "error").is_null());
  // The raw literal holds four backslashes, JSON decoding leaves two, and the repair of the
  // formula leaves the one expected here.
  EXPECT_EQ(member(run, "answer").as_string(), "Done $\\alpha$");
  EXPECT_EQ(member(run, "usage"), usage("tool_calls"));
  ASSERT_TRUE(member(run, "canvas_proposal_id").is_string());
  std::string proposal_id = member(run, "canvas_proposal_id").as_string();
  // Reads the table's own columns, so the stored run is checked as well as the answer of the
  // route.
  EXPECT_EQ(rows("SELECT status, error IS NULL, canvas_proposal_id FROM runs WHERE id='r'"),
            std::vector<std::string>{"succeeded|1|" + proposal_id});

  // The view leaves recovered_from out; the stored payload holds it.
  records::CanvasProposal stored = stored_canvas_proposal(proposal_id);
  ASSERT_TRUE(stored.recovered_from.has_value());
  // The run's error is null after recovery, and the old text lives on in the proposal.
  EXPECT_EQ(member(*stored.recovered_from, "error").as_string(), "provider_error: cut");
  EXPECT_TRUE(member(*stored.recovered_from, "recovered_at").is_string());
  EXPECT_EQ(stored.status, records::ProposalStatus::pending);
  EXPECT_EQ(stored.canvas_id, "cv");
  auto view = call("GET", "/canvas-proposals/" + proposal_id);
  EXPECT_EQ(view.body.find("recovered_from"), std::string::npos);

  // Again: the same run, nothing written.
  const std::string before = database_dump();
  auto again = recover("r");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(again.body, reply.body);
  EXPECT_EQ(database_dump(), before);
}

TEST_F(RecoveryRoutes, Refusals) {
  struct Case {
    const char* name;
    std::optional<json::Value> usage;
    std::string context;
    records::RunStatus status;
  };
  // The discussion case has the finish reason "stop", which later tests recover from, so only its
  // context can cause the refusal. "Stop" in the last case shows that the comparison is
  // case-sensitive.
  const std::vector<Case> cases = {
      {"a finish reason of a cut output", usage("length"), "ctx", records::RunStatus::failed},
      {"a discussion run", usage("stop"), "dctx", records::RunStatus::failed},
      {"a succeeded run", usage("end_turn"), "ctx", records::RunStatus::succeeded},
      {"a cancelled run", usage("tool_use"), "ctx", records::RunStatus::cancelled},
      {"no usage", std::nullopt, "ctx", records::RunStatus::failed},
      {"usage without a finish reason", json::Value(json::Object{{"total_tokens", 5}}), "ctx", records::RunStatus::failed},
      {"a finish reason that is no string", usage(1), "ctx", records::RunStatus::failed},
      {"usage that is no object", json::Value(json::Array{"stop"}), "ctx", records::RunStatus::failed},
      {"a finish reason in another case", usage("Stop"), "ctx", records::RunStatus::failed},
  };
  ASSERT_FALSE(cases.empty());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new id, r1, r2 and so on, so no case reuses the run of an earlier one.
    std::string id = "r" + std::to_string(++n);
    failed_run(id, c.usage, std::string(kOutput), c.context, c.status);
    // Taken after the run is stored, so the comparison covers the recovery request alone.
    const std::string before = database_dump();
    auto reply = recover(id);
    EXPECT_EQ(reply.status, 422);
    EXPECT_EQ(reply.body, error_body("invalid_input", kNotRecoverable));
    EXPECT_EQ(database_dump(), before);
  }
  // An unknown run gets the not-found answer, not the refusal for an unsuitable run.
  EXPECT_EQ(recover("nope").body, error_body("not_found", "未找到记录"));
}

TEST_F(RecoveryRoutes, RefusedOutputLeavesTheRunFailed) {
  // Status, context and finish reason all allow recovery here, so the refusal comes from the
  // unknown action type in the answer.
  failed_run("r", usage("stop"), R"({"answer":"a","actions":[{"type":"bogus"}]})");
  const std::string before = database_dump();
  auto reply = recover("r");
  EXPECT_EQ(reply.status, 422);
  // Only the start of the message is compared, since a description of the fault follows it.
  EXPECT_EQ(member(member(body_of(reply), "error"), "message").as_string().rfind("模型画布操作格式无效：", 0), 0u)
      << reply.body;
  EXPECT_EQ(database_dump(), before);
  EXPECT_TRUE(rows("SELECT id FROM canvas_proposals").empty());
}

// Valid output that proposes no change still counts as recovered: the run succeeds without a
// proposal and its answer is stored as a document of kind "discussion".
TEST_F(RecoveryRoutes, AnOutputWithoutActionsBecomesADiscussion) {
  failed_run("r", usage("stop"), R"({"answer":"Just words"})");
  auto reply = recover("r");
  ASSERT_EQ(reply.status, 200) << reply.body;
  json::Value run = body_of(reply);
  EXPECT_EQ(member(run, "status").as_string(), "succeeded");
  EXPECT_TRUE(member(run, "canvas_proposal_id").is_null());
  ASSERT_TRUE(member(run, "document_id").is_string());
  EXPECT_EQ(rows("SELECT kind FROM documents WHERE id='" + member(run, "document_id").as_string() + "'"),
            std::vector<std::string>{"discussion"});
  // Succeeded now, so a further recovery is refused.
  EXPECT_EQ(recover("r").body, error_body("invalid_input", kNotRecoverable));
}

// A run that has a canvas proposal is answered as stored; only a succeeded one is repaired.
TEST_F(RecoveryRoutes, ARunWithAProposalIsAnsweredAsItIs) {
  for (records::RunStatus status : {records::RunStatus::failed, records::RunStatus::succeeded}) {
    std::string id = status == records::RunStatus::failed ? "failed" : "succeeded";
    SCOPED_TRACE(id);
    // This run has a discussion context and no usage, each of which is refused elsewhere. The 200
    // below therefore shows that an existing proposal id is looked at before those conditions.
    records::Run run = run_of(id, ws_, "dctx", status);
    // The literal stands for two backslashes. The succeeded run is answered with one, the failed
    // run with both.
    run.answer = "Over $\\\\beta$.";
    run.canvas_proposal_id = "cp-" + id;
    store_run(run);
    const std::string before = database_dump();
    auto reply = recover(id);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(member(body_of(reply), "answer").as_string(),
              status == records::RunStatus::succeeded ? "Over $\\beta$." : "Over $\\\\beta$.");
    // The id was chosen to equal the status text, so it serves as the expected value.
    EXPECT_EQ(member(body_of(reply), "status").as_string(), id);
    // The repaired formula appears only in the answer; the stored run keeps both backslashes.
    EXPECT_EQ(database_dump(), before);
  }
}

}  // namespace
}  // namespace qw::api::test
