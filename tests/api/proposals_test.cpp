/*
 * Checks applying, rejecting and reverting a text proposal through the API. SetUp brings one
 * document to version 3 and stores a pending proposal "p" on it, using the routes where they exist
 * and the storage functions for the context, run and proposal. The tests then follow the version
 * number: an apply and a revert each add one, and a refusal adds none. Refusals and injected
 * failures are checked by comparing database_dump() before and after, which covers every table at
 * once.
 */
#include "api/proposals.h"

#include <gtest/gtest.h>

#include <string>

#include "json/convert.h"
#include "proposal_store.h"

namespace qw::api::test {
namespace {

constexpr std::string_view kHandled = "该提案已处理";
constexpr std::string_view kNotApplied = "提案当前未处于已应用状态";

// One document at version 3 ("one two three" in block b1 since version 2), an anchor on "two",
// a rewrite run and its pending proposal "p" that replaces the excerpt by "TWO".
class TextProposalRoutes : public ProposalStore {
 protected:
  void SetUp() override {
    ProposalStore::SetUp();
    ws_ = new_workspace();
    doc_ = member(new_document(ws_, R"({"title":"v1","content":{"blocks":[{"id":"b1","text":"zero"}]}})"), "id")
               .as_string();
    // The number given to edit() is the version it expects to find, so this call produces version
    // 2 and the next one version 3.
    edit(1, R"("title":"v2","content":{"blocks":[{"id":"b1","text":"one two three"}],"markdown":"m"})");
    // Only the title and metadata change here, so version 3 keeps the block text and the markdown
    // "m" of version 2. ApplyThenRevert looks for that "m" after its revert.
    edit(2, R"("title":"v3","metadata":{"k":1})");
    // The anchor names version 3 and therefore has to be made after both edits.
    anchor_ = anchor_on("two");
    records::Context context;
    context.id = "ctx";
    context.workspace_id = ws_;
    context.mode = records::ContextMode::rewrite;
    context.created_at = "2025-01-01T00:00:00.000Z";
    // Stored in the order in which the records refer to each other: the run names the context, and
    // the proposal names the run and the anchor.
    store_context(context);
    store_run(run_of("run", ws_, "ctx", records::RunStatus::succeeded));
    add_proposal("p", anchor_);
  }

  void edit(int expected, const std::string& members) {
    auto reply = call("PATCH", "/documents/" + doc_, R"({"expected_version":)" + std::to_string(expected) + "," + members + "}");
    ASSERT_EQ(reply.status, 200) << reply.body;
  }

  std::string anchor_on(const std::string& quote) {
    auto reply = call("POST", "/workspaces/" + ws_ + "/anchors",
                      R"({"document_id":")" + doc_ + R"(","version":3,"block_id":"b1","quote":")" + quote + R"("})");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return member(body_of(reply), "id").as_string();
  }

  // The replacement is always "TWO", so proposals on the same anchor differ only in their id, and
  // a test can bring each into a different state.
  void add_proposal(const std::string& id, const std::string& anchor) {
    records::Proposal proposal{id, ws_, "run", anchor, "TWO", records::ProposalStatus::pending,
                               std::nullopt, std::nullopt, "2025-01-02T00:00:00.000Z"};
    store_proposal(proposal);
  }

  qw::test::Reply post(const std::string& id, const std::string& verb, std::optional<int> expected = std::nullopt) {
    std::optional<std::string> body;
    // Without an expected version no body is sent at all, which is how reject is called.
    if (expected) body = R"({"expected_version":)" + std::to_string(*expected) + "}";
    return call("POST", "/proposals/" + id + "/" + verb, body);
  }

  // Reads the document again with a GET, so it checks what was stored and not what the apply or
  // revert answered.
  std::string block_text() {
    return member(member(body_of(call("GET", "/documents/" + doc_)), "content"), "blocks").as_array()[0].find("text")->as_string();
  }

  std::string ws_, doc_, anchor_;
};

TEST_F(TextProposalRoutes, ApplyThenRevert) {
  auto applied = post("p", "apply", 3);
  ASSERT_EQ(applied.status, 200) << applied.body;
  json::Value answer = body_of(applied);
  // "document" before "proposal", and both records written with their keys sorted.
  EXPECT_EQ(applied.body.find(R"({"document":{"content":)"), 0u) << applied.body;
  const json::Value& document = member(answer, "document");
  EXPECT_EQ(member(document, "current_version"), json::Value(4));
  EXPECT_EQ(member(document, "title").as_string(), "v3");
  EXPECT_EQ(member(document, "metadata"), json::Value(json::Object{{"k", 1}}));
  // Version 3 had the markdown "m". Applying changes the block text and leaves the new version
  // without markdown.
  EXPECT_TRUE(member(member(document, "content"), "markdown").is_null());
  EXPECT_TRUE(member(member(document, "content"), "editor_state").is_null());
  EXPECT_EQ(block_text(), "one TWO three");
  const json::Value& proposal = member(answer, "proposal");
  EXPECT_EQ(member(proposal, "status").as_string(), "applied");
  EXPECT_EQ(member(proposal, "previous_version"), json::Value(3));
  EXPECT_EQ(member(proposal, "applied_version"), json::Value(4));
  EXPECT_EQ(rows("SELECT reason FROM document_versions WHERE document_id='" + doc_ + "' AND version=4"),
            std::vector<std::string>{"proposal:p"});

  // A revert does not take version 4 away. It adds version 5 with the content of version 3, so the
  // history keeps both steps, each with its own reason.
  auto reverted = post("p", "revert", 4);
  ASSERT_EQ(reverted.status, 200) << reverted.body;
  json::Value after = body_of(reverted);
  EXPECT_EQ(member(member(after, "document"), "current_version"), json::Value(5));
  EXPECT_EQ(member(member(after, "document"), "title").as_string(), "v3");
  EXPECT_EQ(block_text(), "one two three");
  // Version 3's content comes back, its markdown included; the metadata stays as it is now.
  EXPECT_EQ(member(member(member(after, "document"), "content"), "markdown").as_string(), "m");
  EXPECT_EQ(member(member(after, "document"), "metadata"), json::Value(json::Object{{"k", 1}}));
  EXPECT_EQ(member(member(after, "proposal"), "status").as_string(), "reverted");
  // Both version numbers stay on the proposal after the revert; only its status changes.
  EXPECT_EQ(member(member(after, "proposal"), "previous_version"), json::Value(3));
  EXPECT_EQ(member(member(after, "proposal"), "applied_version"), json::Value(4));
  EXPECT_EQ(rows("SELECT version,reason FROM document_versions WHERE document_id='" + doc_ + "' AND version>3"),
            (std::vector<std::string>{"4|proposal:p", "5|revert-proposal:p"}));
  auto read = call("GET", "/proposals/p");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body.find(R"({"id":"p","workspace_id":)"), 0u) << read.body;  // declaration order
  EXPECT_EQ(member(body_of(read), "status").as_string(), "reverted");
}

TEST_F(TextProposalRoutes, StatusRefusalsInEveryState) {
  // Three states side by side: "rejected", "p" applied, and "pending". The apply of "p" moves the
  // document to version 4, so in the table below 4 is the current version and 1 a stale one.
  add_proposal("rejected", anchor_);
  ASSERT_EQ(post("rejected", "reject").status, 200);
  ASSERT_EQ(post("p", "apply", 3).status, 200);
  add_proposal("pending", anchor_);
  struct Case {
    std::string id, verb;
    std::optional<int> expected;
    std::string want;
  };
  const Case cases[] = {
      {"p", "apply", 4, error_body("invalid_input", kHandled)},
      {"p", "reject", std::nullopt, error_body("invalid_input", kHandled)},
      {"rejected", "apply", 4, error_body("invalid_input", kHandled)},
      {"rejected", "reject", std::nullopt, error_body("invalid_input", kHandled)},
      {"pending", "revert", 4, error_body("invalid_input", kNotApplied)},
      {"rejected", "revert", 4, error_body("invalid_input", kNotApplied)},
      // The status comes before the document's version.
      {"pending", "revert", 1, error_body("invalid_input", kNotApplied)},
      {"p", "apply", 1, error_body("invalid_input", kHandled)},
      {"nope", "apply", 4, error_body("not_found", "未找到记录")},
      {"nope", "reject", std::nullopt, error_body("not_found", "未找到记录")},
  };
  std::string before = database_dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + c.verb);
    EXPECT_EQ(post(c.id, c.verb, c.expected).body, c.want);
  }
  EXPECT_EQ(database_dump(), before);
  // The refusals above left "p" applied, so it can still be reverted. The second revert names the
  // right version, 5, and is refused for its status alone.
  ASSERT_EQ(post("p", "revert", 4).status, 200);
  EXPECT_EQ(post("p", "revert", 5).body, error_body("invalid_input", kNotApplied));
}

TEST_F(TextProposalRoutes, VersionConflicts) {
  std::string before = database_dump();
  auto stale = post("p", "apply", 2);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, conflict_body(3));
  EXPECT_EQ(database_dump(), before);
  EXPECT_EQ(member(body_of(call("GET", "/proposals/p")), "status").as_string(), "pending");

  ASSERT_EQ(post("p", "apply", 3).status, 200);
  edit(4, R"("title":"v5")");
  // Moved past the applied version: refused whatever the client sends.
  for (int expected : {4, 5}) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(post("p", "revert", expected).body, conflict_body(5));
  }
}

// Rows only a restored archive could hold: applied without the versions the revert needs.
TEST_F(TextProposalRoutes, RevertOfAnApplicationWithoutItsVersions) {
  add_proposal("no-applied", anchor_);
  add_proposal("no-previous", anchor_);
  // Each row lacks one of the two versions. "no-applied" has nothing that could equal the current
  // version 3, so it ends as a conflict. "no-previous" passes that check with applied_version 3
  // and then has no version to go back to, which is an internal error.
  run_sql("UPDATE proposals SET status='applied', previous_version=2 WHERE id='no-applied';"
          "UPDATE proposals SET status='applied', applied_version=3 WHERE id='no-previous'");
  const std::string before = database_dump();
  EXPECT_EQ(post("no-applied", "revert", 3).body, conflict_body(3));
  EXPECT_EQ(post("no-previous", "revert", 3).body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(database_dump(), before);
}

TEST_F(TextProposalRoutes, AnchorResolution) {
  // Relocated: the quote moved within its block, the replacement lands at its new place.
  edit(3, R"("content":{"blocks":[{"id":"b1","text":"and one two three"}]})");
  ASSERT_EQ(post("p", "apply", 4).status, 200);
  EXPECT_EQ(block_text(), "and one TWO three");

  // Ambiguous and missing resolutions are refused and change nothing.
  const std::string kNotUnique = error_body("invalid_input", "原选段无法唯一定位，请重新选择原文并生成提案");
  struct Case {
    const char* name;
    std::string content;
  };
  const Case cases[] = {
      {"ambiguous", R"({"blocks":[{"id":"b1","text":"two and two"}]})"},
      {"changed", R"({"blocks":[{"id":"b1","text":"nothing here"}]})"},
      {"missing", R"({"blocks":[{"id":"b2","text":"nothing here"}]})"},
  };
  // The edit and the apply above have brought the document from version 3 to 5.
  int version = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    edit(version, R"("content":)" + c.content);
    // The edit has added a version, so the apply has to name the new one. The refused apply adds
    // none, and the next round goes on from here: 5 to 6, 6 to 7, 7 to 8.
    ++version;
    std::string id = std::string("q-") + c.name;
    // A new proposal for each case, because "p" is already applied and would be refused for its
    // status before its anchor was looked at.
    add_proposal(id, anchor_);
    std::string before = database_dump();
    EXPECT_EQ(post(id, "apply", version).body, kNotUnique);
    EXPECT_EQ(database_dump(), before);
  }
}

TEST_F(TextProposalRoutes, RejectTouchesOnlyTheProposal) {
  // A fixed time far in the past makes it visible if the reject touches the workspace.
  run_sql("UPDATE workspaces SET updated_at='2000-01-01T00:00:00.000Z'");
  auto rejected = post("p", "reject");
  ASSERT_EQ(rejected.status, 200) << rejected.body;
  EXPECT_EQ(member(body_of(rejected), "status").as_string(), "rejected");
  EXPECT_TRUE(member(body_of(rejected), "applied_version").is_null());
  EXPECT_TRUE(member(body_of(rejected), "previous_version").is_null());
  EXPECT_EQ(rows("SELECT updated_at FROM workspaces"), std::vector<std::string>{"2000-01-01T00:00:00.000Z"});
  EXPECT_EQ(rows("SELECT COUNT(*) FROM document_versions WHERE document_id='" + doc_ + "'"),
            std::vector<std::string>{"3"});
}

// A failure of the last write of the apply (the proposal's status) leaves the document as it was.
TEST_F(TextProposalRoutes, AFailedApplyChangesNothing) {
  // The trigger fires on updates only, and "p" is already stored, so nothing fails until the apply
  // marks the proposal. By then the new document version has been written and has to be rolled
  // back.
  run_sql("CREATE TRIGGER fail_status BEFORE UPDATE ON proposals BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  std::string before = database_dump();
  auto failed = post("p", "apply", 3);
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(database_dump(), before);
}

}  // namespace
}  // namespace qw::api::test
