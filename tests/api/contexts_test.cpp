/*
 * Checks how a question plus chosen documents, anchors, earlier contexts and frozen sources is
 * turned into a stored context, and how that context is read back and compared with later edits.
 * Tests create material through the API, post a body built as text, and compare the reply's
 * sources, messages and baseline with exact values. Many of them edit a document between two
 * creations, so the order of calls decides which version a source quotes. Direct SQL is used to
 * inspect stored rows, inject failures and set up states such as a deleted document.
 */
#include "api/contexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "db/test_support.h"
#include "json/convert.h"

namespace qw::api::test {
namespace {

const std::string kNotFound = error_body("not_found", "未找到记录");

// Adds quotes only and escapes nothing, so it suits ids and not free text.
std::string json_quoted(const std::string& text) { return "\"" + text + "\""; }

// The list holds more than its opening bracket once an id is in, and that decides the comma: two
// ids a and b give ["a","b"], none gives []. There are no spaces, to match the serialized JSON it
// is compared with.
std::string id_list(const std::vector<std::string>& ids) {
  std::string list = "[";
  for (const std::string& id : ids) list += (list.size() > 1 ? "," : "") + json_quoted(id);
  return list + "]";
}

// Two workspaces with the same kind of content let a test use material that exists but belongs
// elsewhere, and compare that with ids that do not exist.
class ContextRoutes : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    ws_ = new_workspace("a");
    other_ws_ = new_workspace("b");
    doc_ = new_block_document(ws_, "Alpha", "alpha text");
    other_doc_ = new_block_document(other_ws_, "Other", "other text");
    // The anchor quotes "alpha" out of "alpha text". Whether later edits keep that word, or its
    // block, decides the status the tests expect.
    anchor_ = new_block_anchor(ws_, doc_, "alpha");
    other_anchor_ = new_block_anchor(other_ws_, other_doc_, "other");
  }

  // Replaces the content with a single block b1. The expected version must be the current one, and
  // an accepted edit raises it by one: edit(doc_, 1, ...) leaves the document at version 2.
  void edit(const std::string& document_id, std::int64_t expected_version, const std::string& text) {
    auto reply = call("PATCH", "/documents/" + document_id,
                      R"({"expected_version":)" + std::to_string(expected_version) +
                          R"(,"content":{"blocks":[{"id":"b1","text":")" + text + R"("}]}})");
    EXPECT_EQ(reply.status, 200) << reply.body;
  }
  // Returns the reply unchecked, for tests that expect a refusal; created() is the variant that
  // expects 201.
  qw::test::Reply create(const std::string& ws, const std::string& body) {
    return call("POST", "/workspaces/" + ws + "/contexts", body);
  }
  json::Value created(const std::string& ws, const std::string& body) {
    auto reply = create(ws, body);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return body_of(reply);
  }
  std::string created_id(const std::string& ws, const std::string& body) {
    return member(created(ws, body), "id").as_string();
  }
  // Queries the database file itself, so the result does not depend on the routes under test.
  std::vector<std::string> rows(const std::string& sql) { return db::testing::query_rows(dir_.file("db.sqlite"), sql); }
  // The count comes back as text, which is why callers compare it with "0" or with an earlier
  // reading.
  std::string stored_contexts() { return rows("SELECT count(*) FROM contexts").front(); }

  std::string ws_, other_ws_, doc_, other_doc_, anchor_, other_anchor_;
};

// (number, document_id, version, anchor_id or "", anchor_status or "") of every source.
std::vector<std::string> source_summary(const json::Value& context) {
  // Nulls become "-", so a whole document at version 1 reads "1 <id> v1 - -" and an anchored
  // excerpt ends in its anchor id and status, as in "exact".
  std::vector<std::string> summary;
  for (const json::Value& source : member(context, "sources").as_array()) {
    const json::Value& anchor = member(source, "anchor_id");
    const json::Value& status = member(source, "anchor_status");
    summary.push_back(
        std::to_string(member(source, "number").as_unsigned()) + " " + member(source, "document_id").as_string() +
        " v" + std::to_string(member(source, "version").as_unsigned()) + " " +
        (anchor.is_null() ? "-" : anchor.as_string()) + " " + (status.is_null() ? "-" : status.as_string()));
  }
  return summary;
}

// Message 0 is the system prompt and message 1 the user's. The result refers into the context
// passed in, so that value must outlive it; at(1) throws if the message is absent.
const std::string& user_content(const json::Value& context) {
  return member(member(context, "messages").as_array().at(1), "content").as_string();
}

// Adds the prompt that canvas mode needs. Under the plain fixture such a request ends in a 500
// before the build starts.
class ContextRoutesWithCanvasPrompt : public ContextRoutes {
 protected:
  void configure(app::Config& config) override { config.prompts["canvas"] = "canvas prompt"; }
};

TEST_F(ContextRoutesWithCanvasPrompt, BuildFailuresInTheirOrder) {
  // Its metadata has a question but no context_id, so there is no context from which its sources
  // could be inherited.
  std::string discussion = new_block_document(ws_, "旧讨论", "answer", "discussion", R"({"question":"q"})");
  std::string inherited = created_id(ws_, R"({"question":"first","document_ids":[")" + doc_ + R"("]})");
  std::string foreign = created_id(other_ws_, R"({"question":"foreign","document_ids":[")" + other_doc_ + R"("]})");
  // Taken after the two contexts above are stored, so the cases compare with this count and not
  // with zero.
  std::string before = stored_contexts();
  // Blank means more than ASCII spaces: one case is made of U+3000, U+00A0, a newline, a tab and a
  // space, written as UTF-8 bytes.
  const std::string kBlank = error_body("invalid_input", "讨论问题不能为空");
  const std::string kRewrite = error_body("invalid_input", "改写模式需要一个精确选段");
  const std::string kScope =
      R"({"error":{"code":"missing_context_scope","details":null,"message":"讨论 旧讨论 缺少来源快照，请明确选择材料范围"}})";
  const std::string kInheritedForeign = error_body("invalid_input", "继承的上下文属于其他工作区");
  const std::string kFrozenForeign = error_body("invalid_input", "冻结材料属于其他工作区");
  // The context named inherited has one source, numbered 1, so 2 and 9 are both unknown in it.
  const std::string kFrozenNumber = error_body("invalid_input", "冻结材料编号不存在");
  const std::string kCanvas = error_body("invalid_input", "画布提案需要明确的目标画布及写入范围");
  struct Case {
    const char* name;
    std::string workspace, body;
    long status;
    std::string want;
  };
  // Most cases hold a second, later fault, and the reply shows which check runs first. The
  // workspace comes before the question, and the question before the rewrite rule. Documents are
  // looked up before a discussion's scope is judged; then come inherited contexts, frozen sources
  // and the canvas scope. Documents and anchors of another workspace answer 404 as if they did not
  // exist, while foreign contexts get a 422 that says so.
  const Case kCases[] = {
      {"unknown workspace before a blank question", "nope", R"({"question":" "})", 404, kNotFound},
      {"blank question: ideographic and no-break spaces", ws_, "{\"question\":\"\xE3\x80\x80\xC2\xA0\\n\\t \"}", 422,
       kBlank},
      {"blank question before rewrite without anchor", ws_, R"({"question":"","mode":"rewrite"})", 422, kBlank},
      {"rewrite without anchor", ws_, R"({"question":"q","mode":"rewrite"})", 422, kRewrite},
      {"rewrite with two anchors, one missing", ws_,
       R"({"question":"q","mode":"rewrite","anchor_ids":[")" + anchor_ + R"(","nope"]})", 422, kRewrite},
      {"missing anchor", ws_, R"({"question":"q","anchor_ids":["nope"]})", 404, kNotFound},
      {"anchor of another workspace", ws_, R"({"question":"q","anchor_ids":[")" + other_anchor_ + R"("]})", 404,
       kNotFound},
      {"missing document", ws_, R"({"question":"q","document_ids":["nope"]})", 404, kNotFound},
      {"document of another workspace after a discussion without scope", ws_,
       R"({"question":"q","document_ids":[")" + discussion + R"(",")" + other_doc_ + R"("]})", 404, kNotFound},
      {"discussion without context_id before a missing inherited context", ws_,
       R"({"question":"q","document_ids":[")" + discussion + R"("],"inherit_context_ids":["nope"]})", 422, kScope},
      {"missing inherited context", ws_, R"({"question":"q","inherit_context_ids":["nope"]})", 404, kNotFound},
      {"inherited context of another workspace before a bad frozen number", ws_,
       R"({"question":"q","inherit_context_ids":[")" + foreign + R"("],"frozen_sources":[{"context_id":")" + inherited +
           R"(","number":9}]})",
       422, kInheritedForeign},
      {"frozen source of a missing context", ws_,
       R"({"question":"q","frozen_sources":[{"context_id":"nope","number":1}]})", 404, kNotFound},
      {"frozen source of another workspace", ws_,
       R"({"question":"q","frozen_sources":[{"context_id":")" + foreign + R"(","number":1}]})", 422, kFrozenForeign},
      {"frozen number unknown before canvas scope", ws_,
       R"({"question":"q","mode":"canvas","frozen_sources":[{"context_id":")" + inherited + R"(","number":2}]})", 422,
       kFrozenNumber},
      {"canvas without a scene", ws_, R"({"question":"q","mode":"canvas"})", 422, kCanvas},
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = create(c.workspace, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
    // Checked after each case, so a row left behind is blamed on the request that stored it.
    EXPECT_EQ(stored_contexts(), before);
  }
}

// The workspace does not exist either, so a 404 here would mean it was read before the prompt was
// looked for.
TEST_F(ContextRoutes, CanvasWithoutItsPromptFailsBeforeTheWorkspaceIsRead) {
  auto reply = create("nope", R"({"question":"q","mode":"canvas"})");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
}

// With the prompt configured, the same body gets further: first to the workspace lookup, then, in
// a real workspace, to the missing canvas scope.
TEST_F(ContextRoutesWithCanvasPrompt, CanvasWithItsPromptReachesTheBuild) {
  EXPECT_EQ(create("nope", R"({"question":"q","mode":"canvas"})").body, kNotFound);
  EXPECT_EQ(create(ws_, R"({"question":"q","mode":"canvas"})").body,
            error_body("invalid_input", "画布提案需要明确的目标画布及写入范围"));
}

TEST_F(ContextRoutes, UnreadableBodiesGetTheFrameworkRefusal) {
  struct Case {
    const char* body;
    long status;
  };
  // Unknown keys, also inside a frozen source, and a missing question give 422, while a value of
  // the wrong type gives 400.
  const Case kCases[] = {
      {R"({"question":"q","inherited_context_ids":[]})", 422},  // the stored context's key, not the input's
      {R"({"question":"q","frozen_sources":[{"context_id":"c","number":1,"x":1}]})", 422},
      {R"({})", 422},
      {R"({"question":"q","mode":1})", 400},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    auto reply = create(ws_, c.body);
    EXPECT_EQ(reply.status, c.status);
    // Plain text without an "error" member sets these refusals apart from the JSON errors of the
    // build.
    EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    EXPECT_EQ(reply.body.find("\"error\""), std::string::npos) << reply.body;
  }
  EXPECT_EQ(stored_contexts(), "0");
}

TEST_F(ContextRoutes, MaterialLinesAndUserContent) {
  // The spaces at both ends must survive in the stored question and in the message, so neither may
  // trim it.
  std::string question = "  请解释，为什么？ ";
  json::Value context = created(ws_, R"({"question":")" + question + R"(","document_ids":[")" + doc_ +
                                         R"("],"anchor_ids":[")" + anchor_ + R"("]})");
  EXPECT_EQ(member(context, "question").as_string(), question);
  const json::Array& messages = member(context, "messages").as_array();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(member(messages[0], "role").as_string(), "system");
  EXPECT_EQ(member(messages[0], "content").as_string(), "discussion prompt");
  EXPECT_EQ(member(messages[1], "role").as_string(), "user");
  // The document and its anchor are two sources with a blank line between them. A whole document
  // shows 整篇 where an excerpt shows its anchor id.
  EXPECT_EQ(user_content(context), "来源材料：\n[来源1] Alpha（文稿 " + doc_ +
                                       "，版本 1，锚点 整篇）\nalpha text\n\n[来源2] Alpha（文稿 " + doc_ +
                                       "，版本 1，锚点 " + anchor_ + "）\nalpha\n\n用户要求：\n" + question);

  // With no material both headings remain, and the empty middle leaves three line breaks in a row.
  json::Value empty = created(ws_, R"({"question":"q"})");
  EXPECT_EQ(user_content(empty), "来源材料：\n\n\n用户要求：\nq");
  // "discussion prompt" 17; "来源材料：\n" 6, "\n\n用户要求：\n" 8, "q" 1.
  EXPECT_EQ(member(empty, "character_count"), json::Value(17 + 6 + 8 + 1));
}

// The question is 8 bytes and 4 UTF-16 units but counts as 3. The literal is split before the a
// because a is a hex digit and would otherwise be read as part of the \x80 escape.
TEST_F(ContextRoutes, CharacterCountCountsScalarValues) {
  // 问 (3 bytes), 😀 (4 bytes, two UTF-16 units), a: three characters.
  json::Value context = created(ws_,
                                "{\"question\":\"\xE9\x97\xAE\xF0\x9F\x98\x80"
                                "a\"}");
  // "discussion prompt" 17; "来源材料：\n" 6, "\n\n用户要求：\n" 8, the question 3.
  EXPECT_EQ(member(context, "character_count"), json::Value(17 + 6 + 8 + 3));
}

TEST_F(ContextRoutes, SourceNumberingAndIdentity) {
  // Stored while the document is at version 1. The edit that follows makes version 2 current, so
  // one document can appear as two different sources.
  std::string first = created_id(ws_, R"({"question":"first","document_ids":[")" + doc_ + R"("]})");
  edit(doc_, 1, "alpha text two");
  std::string beta = new_block_document(ws_, "Beta", "beta text");
  json::Value context = created(ws_, R"({"question":"q","inherit_context_ids":[")" + first + R"(",")" + first +
                                         R"("],"document_ids":[")" + beta + R"(",")" + doc_ + R"(",")" + beta +
                                         R"("],"anchor_ids":[")" + anchor_ + R"(",")" + anchor_ +
                                         R"("],"frozen_sources":[{"context_id":")" + first + R"(","number":1}]})");
  // The inherited older version first, then the selection in order; repeats and the frozen copy
  // of the inherited source are dropped; the anchor is a source of its own beside its document.
  EXPECT_EQ(source_summary(context),
            (std::vector<std::string>{"1 " + doc_ + " v1 - -", "2 " + beta + " v1 - -", "3 " + doc_ + " v2 - -",
                                      "4 " + doc_ + " v1 " + anchor_ + " exact"}));
  // The two selection lists echo the request with its repeats. The ordered list instead names each
  // document once, by first appearance among the sources, so the inherited one leads; inherited
  // contexts are listed once as well.
  EXPECT_EQ(json::to_json_text(member(context, "document_ids")), id_list({beta, doc_, beta}));
  EXPECT_EQ(json::to_json_text(member(context, "anchor_ids")), id_list({anchor_, anchor_}));
  EXPECT_EQ(json::to_json_text(member(context, "ordered_document_ids")), id_list({doc_, beta}));
  EXPECT_EQ(json::to_json_text(member(context, "inherited_context_ids")), id_list({first}));
  EXPECT_EQ(member(member(context, "sources").as_array()[0], "content").as_string(), "alpha text");
  const json::Value& baseline = member(context, "freshness");
  // The baseline holds the current version, 2, although sources 1 and 4 quote version 1.
  EXPECT_EQ(member(baseline, "documents"), json::Value(json::Object{{doc_, json::Value(2)}, {beta, json::Value(1)}}));
  EXPECT_EQ(member(baseline, "canvases"), json::Value(json::Object{}));
}

TEST_F(ContextRoutes, FrozenSourcesTakeNewNumbersAndFreshStatus) {
  // This context numbers its document 1 and its excerpt 2; the frozen request below picks the
  // excerpt by that number.
  std::string first =
      created_id(ws_, R"({"question":"first","document_ids":[")" + doc_ + R"("],"anchor_ids":[")" + anchor_ + R"("]})");
  // The word "alpha" goes but block b1 stays, which makes the anchor changed and not missing.
  edit(doc_, 1, "no longer there");
  std::string beta = new_block_document(ws_, "Beta", "beta text");
  json::Value context = created(ws_, R"({"question":"q","document_ids":[")" + beta +
                                         R"("],"frozen_sources":[{"context_id":")" + first + R"(","number":2}]})");
  EXPECT_EQ(source_summary(context),
            (std::vector<std::string>{"1 " + beta + " v1 - -", "2 " + doc_ + " v1 " + anchor_ + " changed"}));
  // The text comes from the stored context, since the document no longer contains it.
  EXPECT_EQ(member(member(context, "sources").as_array()[1], "content").as_string(), "alpha");
  // Frozen material adds nothing to the baseline.
  EXPECT_EQ(json::to_json_text(member(context, "freshness")),
            R"({"canvases":{},"documents":{)" + json_quoted(beta) + R"(:1}})");

  // Inherited, the excerpt's status follows the document too: its block gone, it is missing.
  call("PATCH", "/documents/" + doc_, R"({"expected_version":2,"content":{"blocks":[{"id":"b9","text":"x"}]}})");
  json::Value inherited = created(ws_, R"({"question":"q","inherit_context_ids":[")" + first + R"("]})");
  EXPECT_EQ(source_summary(inherited),
            (std::vector<std::string>{"1 " + doc_ + " v1 - -", "2 " + doc_ + " v1 " + anchor_ + " missing"}));
  EXPECT_EQ(member(member(inherited, "sources").as_array()[1], "content").as_string(), "alpha");
  EXPECT_EQ(member(member(inherited, "sources").as_array()[0], "content").as_string(), "alpha text");
}

TEST_F(ContextRoutes, DiscussionsBringTheirContexts) {
  std::string beta = new_block_document(ws_, "Beta", "beta text");
  std::string earlier = created_id(ws_, R"({"question":"earlier","document_ids":[")" + doc_ + R"("]})");
  std::string explicit_context = created_id(ws_, R"({"question":"explicit","document_ids":[")" + beta + R"("]})");
  // The context_id in the metadata links the discussion to the earlier context, which is what lets
  // it bring sources along.
  std::string discussion = new_block_document(ws_, "讨论", "the answer", "discussion",
                                              R"({"question":"为什么？","context_id":")" + earlier + R"("})");
  json::Value context = created(ws_, R"({"question":"q","inherit_context_ids":[")" + explicit_context +
                                         R"("],"document_ids":[")" + discussion + R"("]})");
  // Contexts named in the request come first, then those reached through discussions. Their
  // sources follow the same order, with the discussion itself last.
  EXPECT_EQ(json::to_json_text(member(context, "inherited_context_ids")), id_list({explicit_context, earlier}));
  EXPECT_EQ(source_summary(context), (std::vector<std::string>{"1 " + beta + " v1 - -", "2 " + doc_ + " v1 - -",
                                                               "3 " + discussion + " v1 - -"}));
  // A discussion is quoted as question and answer: the question from its metadata, the answer from
  // its block text.
  EXPECT_EQ(member(member(context, "sources").as_array()[2], "content").as_string(),
            "问题：为什么？\n回答：the answer");

  // Listed explicitly as well, the discussion's context keeps its first place.
  json::Value again = created(ws_, R"({"question":"q","inherit_context_ids":[")" + earlier + R"(",")" +
                                       explicit_context + R"("],"document_ids":[")" + discussion + R"("]})");
  EXPECT_EQ(json::to_json_text(member(again, "inherited_context_ids")), id_list({earlier, explicit_context}));

  // Without inheriting, a discussion lacking "context_id" is only its own framed source.
  std::string bare =
      new_block_document(ws_, "Bare", "plain answer", "discussion", R"({"question":"问","context_id":7})");
  json::Value alone =
      created(ws_, R"({"question":"q","inherit_discussion_sources":false,"document_ids":[")" + bare + R"("]})");
  EXPECT_EQ(source_summary(alone), std::vector<std::string>{"1 " + bare + " v1 - -"});
  EXPECT_EQ(member(member(alone, "sources").as_array()[0], "content").as_string(), "问题：问\n回答：plain answer");
  EXPECT_EQ(member(alone, "inherited_context_ids").as_array().size(), 0u);
  // The same document without the opt-out is refused, so discussion sources are inherited by
  // default and need a usable context_id.
  EXPECT_EQ(
      create(ws_, R"({"question":"q","document_ids":[")" + bare + R"("]})").body,
      R"({"error":{"code":"missing_context_scope","details":null,"message":"讨论 Bare 缺少来源快照，请明确选择材料范围"}})");
}

TEST_F(ContextRoutes, StoredContextReadsBackOverBothProtocols) {
  // Each round creates a context of its own, so writing and reading are both covered under either
  // protocol.
  for (qw::test::Protocol protocol : {qw::test::Protocol::http1, qw::test::Protocol::http2}) {
    SCOPED_TRACE(qw::test::protocol_name(protocol));
    qw::test::Call post;
    post.method = "POST";
    // This goes around the fixture's call(), so the /api prefix and the content type are spelled
    // out.
    post.target = "/api/workspaces/" + ws_ + "/contexts";
    post.headers = {"Content-Type: application/json"};
    post.body = R"({"question":"q","document_ids":[")" + doc_ + R"("]})";
    auto reply = qw::test::fetch(port(), protocol, post);
    ASSERT_EQ(reply.status, 201) << reply.body;
    std::string id = member(body_of(reply), "id").as_string();
    // The stored payload equals the reply byte for byte, and the read below must return those
    // bytes again.
    EXPECT_EQ(rows("SELECT payload FROM contexts WHERE id='" + id + "'"), std::vector<std::string>{reply.body});

    qw::test::Call get;
    get.target = "/api/contexts/" + id;
    auto read = qw::test::fetch(port(), protocol, get);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.body, reply.body);

    get.target = "/api/contexts/nope";
    EXPECT_EQ(qw::test::fetch(port(), protocol, get).body, kNotFound);
    get.target = "/api/contexts/nope/freshness";
    EXPECT_EQ(qw::test::fetch(port(), protocol, get).body, kNotFound);
  }
}

TEST_F(ContextRoutes, FreshnessBeforeAndAfterAnEdit) {
  // Only an anchor is chosen, yet its document is tracked: the edit below is reported as a change
  // of type document.
  std::string id = created_id(ws_, R"({"question":"q","anchor_ids":[")" + anchor_ + R"("]})");
  auto fresh = call("GET", "/contexts/" + id + "/freshness");
  EXPECT_EQ(fresh.status, 200);
  // Compared as raw text, so key order counts as well as the values.
  EXPECT_EQ(fresh.body, R"({"changes":[],"context_id":")" + id + R"(","fresh":true,"tracked":true})");

  edit(doc_, 1, "alpha edited");
  auto stale = call("GET", "/contexts/" + id + "/freshness");
  EXPECT_EQ(stale.status, 200);
  // The context was built at version 1 and the edit made version 2, hence expected 1 and current
  // 2.
  EXPECT_EQ(stale.body, R"({"changes":[{"current_version":2,"expected_version":1,"id":")" + doc_ +
                            R"(","type":"document"}],"context_id":")" + id + R"(","fresh":false,"tracked":true})");

  // The check reads the document wherever it now lives; a document that is gone is 404.
  run_sql("UPDATE documents SET workspace_id='" + other_ws_ + "' WHERE id='" + doc_ + "'");
  EXPECT_EQ(call("GET", "/contexts/" + id + "/freshness").status, 200);
  // Enforcement is switched off so that rows referring to the document cannot block the delete. In
  // SQLite the setting belongs to one connection, so both statements are sent together.
  run_sql("PRAGMA foreign_keys=OFF; DELETE FROM documents WHERE id='" + doc_ + "'");
  EXPECT_EQ(call("GET", "/contexts/" + id + "/freshness").body, kNotFound);
}

TEST_F(ContextRoutes, AFailedInsertStoresNothing) {
  // Makes the insert itself fail after the build has succeeded, which input errors cannot do.
  run_sql("CREATE TRIGGER refuse_contexts BEFORE INSERT ON contexts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto reply = create(ws_, R"({"question":"q","document_ids":[")" + doc_ + R"("]})");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(stored_contexts(), "0");
}

TEST_F(ContextRoutes, AStoredPayloadThatDoesNotReadIsAnInternalError) {
  // Written straight to the table: the payload is valid JSON, but its id is a number and the other
  // members are absent. The row exists, so the answer has to be 500 and not 404.
  run_sql("INSERT INTO contexts VALUES ('broken','" + ws_ + "','{\"id\":1}','2025-01-01T00:00:00.000Z')");
  for (const char* target : {"/contexts/broken", "/contexts/broken/freshness"}) {
    SCOPED_TRACE(target);
    auto reply = call("GET", target);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  }
}

}  // namespace
}  // namespace qw::api::test
