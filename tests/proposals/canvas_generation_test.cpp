/*
 * Tests how a model's answer text becomes stored results. An answer is a JSON object or a single
 * fenced code block; without actions it becomes a discussion document with a first version, and
 * with actions a pending proposal. The fixture stores a run, hands the answer over in that run,
 * and commits on success alone, so tests can compare both the rows and the run in memory
 * afterwards. A refused answer must leave no rows and must not alter the run. Tests that
 * materialize several answers reuse the same run, so links set by one answer have to be cleared
 * before the next.
 */
#include "proposals/canvas_generation.h"

#include <gtest/gtest.h>

#include "db/run_statements.h"
#include "db/store_fixture.h"
#include "db/transaction.h"
#include "json/convert.h"
#include "records/run_canvas_proposal.h"

namespace qw::proposals {
namespace {

using namespace records;

// 81 characters of three bytes each: the title keeps 80.
std::string long_question() {
  std::string q;
  // Gives 243 bytes, of which a title keeps 240; a cut at 80 bytes would land inside a character.
  for (int i = 0; i < 81; ++i) q += "问";
  return q;
}

class CanvasGeneration : public db::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The payload is a bare placeholder: the code under test is handed context_ from memory.
    sql("INSERT INTO contexts VALUES ('ctx','w','{}','t')");
    context_.id = "ctx";
    context_.workspace_id = "w";
    context_.question = long_question();
    ContextSource source;
    // The only source has number 1, so an action that cites 2 is refused.
    source.number = 1;
    source.document_id = "d1";
    context_.sources = {source};
    SceneSnapshot earlier;
    earlier.canvas_id = "old";
    SceneSnapshot target;
    target.canvas_id = "canvas";
    target.revision = 7;
    target.write_scope.allow_create = true;
    // The target comes last; a proposal must take canvas "canvas" and revision 7 from it and
    // nothing from "old".
    context_.scenes = {earlier, target};
    run_.id = "run";
    run_.workspace_id = "w";
    run_.context_id = "ctx";
    run_.model = "m";
    // For a succeeded run a proposal carries no recovery note; the tests that want one change this
    // to failed.
    run_.status = RunStatus::succeeded;
    // Differs from model on purpose: the document's metadata must show "m-1", the model that was
    // really used.
    run_.model_used = "m-1";
    run_.usage = json::Value(json::Object{{"finish_reason", "stop"}});
    run_.created_at = run_.updated_at = "2025-01-01T00:00:00.000Z";
    // The run has to be stored before an answer is materialized, and SetUp stops here if that
    // fails.
    auto inserted = run([&](db::Connection& c) { return db::insert_run(c, run_); });
    ASSERT_TRUE(inserted) << inserted.error().cause;
  }

  // Materializes `answer` in a transaction committed on success: "OK" or the error's status,
  // code and message. The run afterwards is in run_.
  std::string materialize(std::string answer) {
    // The run carries the answer in and the result out: on success its answer is replaced by the
    // readable text and a document or proposal id is set.
    run_.answer = std::move(answer);
    auto result = run([&](db::Connection& c) -> std::expected<std::string, db::StorageError> {
      auto transaction = db::Transaction::begin(c);
      if (!transaction) return std::unexpected(transaction.error());
      auto made = materialize_canvas_output(c, context_, run_);
      // Leaves before the commit, so rows written up to the failure must not survive. The refusal
      // is returned as an ordinary string, which keeps it apart from the storage errors of begin
      // and commit.
      if (!made) return std::to_string(made.error().status) + " " + std::string(made.error().code) + " " + made.error().message;
      auto committed = transaction->commit();
      if (!committed) return std::unexpected(committed.error());
      return std::string("OK");
    });
    EXPECT_TRUE(result.has_value());
    return result ? *result : "";
  }

  std::vector<CanvasProposal> stored_proposals() {
    std::vector<CanvasProposal> out;
    for (const std::string& payload : rows("SELECT payload FROM canvas_proposals")) {
      // An unreadable payload is reported and left out, so the callers' size checks fail as well.
      auto p = deserialize_canvas_proposal_json(payload);
      EXPECT_TRUE(p.has_value()) << payload;
      if (p) out.push_back(*p);
    }
    return out;
  }

  // Counts rows over all three result tables: a discussion answer adds 2, a document and its
  // version, and a refused one must add 0.
  std::size_t stored_results() {
    return rows("SELECT id FROM canvas_proposals").size() + rows("SELECT id FROM documents").size() +
           rows("SELECT document_id FROM document_versions").size();
  }

  Context context_;
  records::Run run_;
};

constexpr std::string_view kBlockBody = R"({"answer":"a"})";
constexpr std::string_view kNotABlock = "422 invalid_input 模型画布操作需要 JSON 对象或单个 JSON 代码块";
constexpr std::string_view kNotComplete = "422 invalid_input 模型画布输出需要单个完整的 JSON 代码块";
// Ends in the full-width colon that the loop takes as the sign to compare a prefix, because the
// parser's own wording follows it.
constexpr std::string_view kUnreadable = "422 invalid_input 模型画布操作格式无效：";

TEST_F(CanvasGeneration, AnswerForms) {
  const std::string body(kBlockBody);
  struct Case {
    std::string answer;
    std::string want;  // "OK" (a discussion document), or the error; a trailing "：" compares a prefix
  };
  // Text before a block means there is no block at all, while text or a second block after it
  // means the output is not complete. The closing fence must be at least as long as the opening
  // one: "~~~" closed by "~~~~" passes, four backticks closed by three do not, and a closer
  // indented by four spaces does not count. A bare array is refused, but the same array inside a
  // block is read. An object that has "actions" may not have "create_documents" too.
  const Case cases[] = {
      {body, "OK"},
      {"  \n" + body + "\n\n", "OK"},
      {"    " + body, "OK"},  // the indentation is trimmed away with the blanks
      {"", std::string(kNotABlock)},
      {" \n\t ", std::string(kNotABlock)},
      {R"(["a"])", std::string(kNotABlock)},
      {"```json\n" + body + "\n```", "OK"},
      {"```\n" + body + "\n```", "OK"},
      {"```JSON\n" + body + "\n```", "OK"},
      {"~~~ Json \n" + body + "\n~~~~", "OK"},
      {"```json\n[\"a\"]\n```", "OK"},
      {"```js\n" + body + "\n```", std::string(kNotABlock)},
      {"```json5\n" + body + "\n```", std::string(kNotABlock)},
      {"```json text\n" + body + "\n```", std::string(kNotABlock)},
      {"```javascript\n" + body + "\n```", std::string(kNotABlock)},
      {"Here it is:\n```json\n" + body + "\n```", std::string(kNotABlock)},
      {"> ```json\n> " + body + "\n> ```", std::string(kNotABlock)},
      {"# Title\n\n    " + body, std::string(kNotABlock)},
      {"```json\n" + body + "\n```\nDone.", std::string(kNotComplete)},
      {"```json\n" + body + "\n```\n\n```json\n" + body + "\n```", std::string(kNotComplete)},
      {"```json\n" + body, std::string(kNotComplete)},
      {"````json\n" + body + "\n```", std::string(kNotComplete)},
      {"```json\n" + body + "\n    ```", std::string(kNotComplete)},
      {"```json\n" + body + "\n``` x", std::string(kNotComplete)},
      {R"({"answer":"a",)", std::string(kUnreadable)},
      {"```json\n```", std::string(kUnreadable)},
      {"```json\n{\"answer\":1}\n```", std::string(kUnreadable) + "invalid type: integer `1`, expected a string"},
      {R"({"answer":"a","actions":[],"create_documents":[]})",
       std::string(kUnreadable) + "unknown field `create_documents`, expected `answer` or `actions`"},
      {R"({"answer":" \u3000"})", "422 invalid_input 模型回答为空"},
      // Only blanks are left once the math is repaired? Not here: the repair keeps the span.
      {R"({"answer":"$\\\\alpha$"})", "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    records::Run before = run_;
    // materialize puts the raw answer into the run itself, so the expected copy needs it as well;
    // all other fields must stay as they were.
    before.answer = c.answer;
    std::string got = materialize(c.answer);
    if (c.want.ends_with("：")) {
      EXPECT_TRUE(got.starts_with(c.want)) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
    if (got != "OK") {
      EXPECT_EQ(run_, before);
    }
    // The next row must start from a run without a document.
    run_.document_id.reset();
  }
  EXPECT_TRUE(stored_proposals().empty());
}

// JSON forbids raw control characters in strings, so these answers can be read only because the
// Markdown rule for NUL, a replacement character for each, is applied to the block first.
TEST_F(CanvasGeneration, NulInsideTheCodeBlockReadsAsReplacementCharacter) {
  using namespace std::string_literals;
  struct Case {
    std::string answer_text;  // the "answer" string as the code block holds it, raw NULs included
    std::string want;
  };
  // The s suffix keeps the bytes after a NUL; a plain literal would be cut there. Each NUL gives
  // one replacement character, so the last row has three.
  const Case cases[] = {
      {"a\0b"s, "a\uFFFDb"},
      {"\0"s, "\uFFFD"},
      {"a\0\0b\0"s, "a\uFFFD\uFFFDb\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ASSERT_EQ(materialize("```json\n{\"answer\":\"" + c.answer_text + "\"}\n```"), "OK");
    EXPECT_EQ(run_.answer, c.want);
    run_.document_id.reset();
  }
}

TEST_F(CanvasGeneration, DiscussionDocumentWithoutActions) {
  // The literal holds four backslashes before "alpha". JSON decoding leaves two and the math
  // repair one, which is what the run's answer must show.
  const std::string answer = "\n  {\"answer\":\"Let $\\\\\\\\alpha$ be.\"}  ";
  ASSERT_EQ(materialize(answer), "OK");
  ASSERT_TRUE(run_.document_id.has_value());
  EXPECT_EQ(run_.answer, "Let $\\alpha$ be.");
  EXPECT_FALSE(run_.canvas_proposal_id.has_value());
  std::string title;
  for (int i = 0; i < 80; ++i) title += "问";
  auto documents = rows("SELECT id, title, kind, metadata FROM documents");
  ASSERT_EQ(documents.size(), 1u);
  // Columns are joined with "|". The metadata comes last and has no such character in it, so the
  // last separator marks where it starts.
  auto metadata = json::value_from_json_text(documents[0].substr(documents[0].rfind('|') + 1));
  ASSERT_TRUE(metadata.has_value());
  EXPECT_EQ(documents[0].substr(0, documents[0].rfind('|')), *run_.document_id + "|" + title + "|discussion");
  // raw_response keeps the answer with its outer blanks and doubled backslashes, while the
  // question is stored in full although the title is cut to 80 characters.
  EXPECT_EQ(*metadata, json::Value(json::Object{{"question", long_question()},
                                                {"context_id", "ctx"},
                                                {"run_id", "run"},
                                                {"model", "m-1"},
                                                {"usage", json::Object{{"finish_reason", "stop"}}},
                                                {"raw_response", answer}}));
  auto versions = rows("SELECT version, reason, content FROM document_versions");
  ASSERT_EQ(versions.size(), 1u);
  EXPECT_TRUE(versions[0].starts_with("1|generation|")) << versions[0];
  // The content is stored as JSON, so the single backslash of the repaired text appears doubled
  // here.
  EXPECT_NE(versions[0].find(R"("text":"Let $\\alpha$ be.")"), std::string::npos) << versions[0];
}

// Being a raw literal, it holds four backslashes before each command, which decoding and repair
// bring down to one. It cites source 1, which the context has.
constexpr std::string_view kOneDocument =
    R"({"answer":"Over $\\\\beta$.","create_documents":[{"key":"k","title":"T $\\\\gamma$","text":"x","kind":"note",)"
    R"("bounds":{"x":1,"y":2,"width":3,"height":4},"source_numbers":[1]}]})";

TEST_F(CanvasGeneration, PendingProposalWithActions) {
  const std::string answer = "```json\n" + std::string(kOneDocument) + "\n```\n";
  ASSERT_EQ(materialize(answer), "OK");
  auto proposals = stored_proposals();
  ASSERT_EQ(proposals.size(), 1u);
  const CanvasProposal& p = proposals[0];
  EXPECT_EQ(run_.canvas_proposal_id, p.id);
  EXPECT_EQ(run_.answer, "Over $\\beta$.");
  EXPECT_FALSE(run_.document_id.has_value());
  EXPECT_EQ(p.answer, run_.answer);
  // The proposal keeps the answer with its fence and final newline beside the cleaned one.
  EXPECT_EQ(p.raw_response, answer);
  EXPECT_EQ(p.id.size(), 36u);
  EXPECT_EQ(p.workspace_id, "w");
  EXPECT_EQ(p.run_id, "run");
  EXPECT_EQ(p.context_id, "ctx");
  EXPECT_EQ(p.canvas_id, "canvas");
  // Taken from the target scene, whereas the proposal's own revision below starts at 1.
  EXPECT_EQ(p.canvas_revision, 7);
  EXPECT_EQ(p.revision, 1);
  EXPECT_EQ(p.status, ProposalStatus::pending);
  EXPECT_FALSE(p.recovered_from.has_value());
  EXPECT_FALSE(p.application.has_value());
  ASSERT_EQ(p.actions.size(), 1u);
  EXPECT_EQ(std::get<CreateDocumentAction>(p.actions[0]).title, "T $\\gamma$");
  // One new document needs an id for itself and one for its card.
  EXPECT_EQ(p.id_map.size(), 2u);
  EXPECT_TRUE(p.id_map.contains("k") && p.id_map.contains("k:object"));
  EXPECT_EQ(rows("SELECT id, workspace_id, run_id, created_at FROM canvas_proposals"),
            std::vector<std::string>{p.id + "|w|run|" + p.created_at});
  // A pending proposal just describes the document; no document row is written at this stage.
  EXPECT_TRUE(rows("SELECT id FROM documents").empty());
  // The run already has its proposal: a second one is refused by storage, and the run is as it was.
  records::Run before = run_;
  // Starts from the run as the first call left it, with its proposal id set; the failed call may
  // change nothing but the raw answer that the helper puts in.
  before.answer = answer;
  EXPECT_EQ(materialize(answer), "500 internal_error 服务内部操作失败，详情见服务日志");
  EXPECT_EQ(run_, before);
  EXPECT_EQ(stored_proposals().size(), 1u);
}

TEST_F(CanvasGeneration, RecoveredFromOnlyForAFailedRun) {
  // Changed in memory after SetUp stored the run as succeeded, so the recovery note follows the
  // run that is passed in and not its row.
  run_.status = RunStatus::failed;
  run_.error = "stream broke";
  ASSERT_EQ(materialize(std::string(kOneDocument)), "OK");
  auto proposals = stored_proposals();
  ASSERT_EQ(proposals.size(), 1u);
  ASSERT_TRUE(proposals[0].recovered_from.has_value());
  const json::Value& recovered = *proposals[0].recovered_from;
  ASSERT_TRUE(recovered.is_object());
  EXPECT_EQ(recovered.as_object().size(), 2u);
  EXPECT_EQ(*recovered.find("error"), json::Value("stream broke"));
  ASSERT_TRUE(recovered.find("recovered_at") != nullptr);
  EXPECT_EQ(recovered.find("recovered_at")->as_string().size(), 24u);  // 2025-01-01T00:00:00.000Z
}

TEST_F(CanvasGeneration, RecoveredFromANullError) {
  run_.status = RunStatus::failed;
  ASSERT_EQ(materialize(std::string(kOneDocument)), "OK");
  auto proposals = stored_proposals();
  ASSERT_EQ(proposals.size(), 1u);
  // The run has no error text here; the key must still be present, with null as its value.
  EXPECT_EQ(*proposals[0].recovered_from->find("error"), json::Value(nullptr));
}

TEST_F(CanvasGeneration, RefusalsStoreNothing) {
  struct Case {
    std::string name;
    std::string answer;
    std::string want;
    std::string trigger;  // SQL run before, to fail storage half-way
  };
  // The first two rows fail in validation, the last two in storage, where a trigger aborts the
  // insert. When the version row is refused, the document row must not remain either, or a
  // document without a version would be left.
  const Case cases[] = {
      {"validation fails", R"({"answer":"a","move_objects":[{"object_id":"o","bounds":[0,0,1,1]}]})",
       "422 invalid_input 移动对象超出写入范围或包含重复操作", ""},
      {"the math is repaired before validation",
       R"({"answer":"a","create_documents":[{"key":"k","title":"$\\\\alpha$","text":"","kind":"note","bounds":[0,0,1,1],"source_numbers":[2]}]})",
       "422 invalid_input 操作引用了上下文中不存在的来源编号", ""},
      {"the document's version row refused", R"({"answer":"a"})", "500 internal_error 服务内部操作失败，详情见服务日志",
       "CREATE TRIGGER refuse BEFORE INSERT ON document_versions BEGIN SELECT RAISE(ABORT, 'injected'); END"},
      {"the proposal row refused", std::string(kOneDocument), "500 internal_error 服务内部操作失败，详情见服务日志",
       "CREATE TRIGGER refuse BEFORE INSERT ON canvas_proposals BEGIN SELECT RAISE(ABORT, 'injected'); END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.trigger.empty()) sql(c.trigger);
    records::Run before = run_;
    before.answer = c.answer;
    EXPECT_EQ(materialize(c.answer), c.want);
    EXPECT_EQ(run_, before);
    EXPECT_EQ(stored_results(), 0u);
    // Some rows create no trigger, hence IF EXISTS. It has to go before the next row, which may
    // create one under the same name.
    sql("DROP TRIGGER IF EXISTS refuse");
  }
  // The same answers store once nothing refuses them.
  EXPECT_EQ(materialize(R"({"answer":"a"})"), "OK");
  // One document and its first version, which shows that the refusals above left the store and the
  // run usable.
  EXPECT_EQ(stored_results(), 2u);
}

}  // namespace
}  // namespace qw::proposals
