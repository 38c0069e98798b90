/*
 * Exercises creating, reading and editing documents through the HTTP routes, including refusals,
 * storage failures and simultaneous edits. A write is judged by its reply and also by what later
 * reads, the version list or a whole database image show. The rule under test throughout is that
 * an accepted change adds one version and touches the workspace, while a refused, failed or empty
 * change leaves the stored state as it was. The request bodies shared by several tests come first.
 */
#include "api/documents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

#include "api_fixture.h"

namespace qw::api::test {
namespace {

using DocumentRoutes = ApiFixture;

// Has markdown and metadata but no editor state, so a later editor initialization is allowed on a
// document created from it.
const std::string kPlain = R"({"title":"T","content":{"blocks":[{"id":"b1","text":"hello"}],"markdown":"hello"},)"
                           R"("metadata":{"n":1}})";
// Already has an editor state, so it serves the cases in which initialization must be refused.
const std::string kWithEditor =
    R"({"title":"T","content":{"blocks":[{"id":"b1","text":"hello"}],"editor_state":{"doc":1}}})";
// Expects version 1, so it fits only a document that has just been created. It gives no title or
// metadata, which counts as leaving them unchanged, and its block text may differ from the stored
// text.
const std::string kInitialize = R"({"expected_version":1,"change_kind":"editor_initialization",)"
                                R"("content":{"blocks":[{"id":"b1","text":"hello!"}],"editor_state":{"doc":2}}})";
const std::string kRefusedInit = error_body("invalid_input", "编辑器初始化需要首次编辑状态，并保持标题与元信息一致");
const std::string kBadIds = error_body("invalid_input", "文本块需要互不重复的非空标识");
const std::string kPageZero = error_body("invalid_input", "PDF 页码从 1 开始");

TEST_F(DocumentRoutes, CreateStoresVersionOneWithDefaults) {
  std::string ws = new_workspace();
  // Kind and metadata are left out to show their defaults, "document" and an empty object. An
  // empty title is accepted and is kept as it was sent.
  json::Value document = new_document(ws, R"({"title":"","content":{"blocks":[{"id":"b","text":"x","page":2}]}})");
  EXPECT_EQ(member(document, "workspace_id").as_string(), ws);
  EXPECT_EQ(member(document, "title").as_string(), "");
  EXPECT_EQ(member(document, "kind").as_string(), "document");
  EXPECT_EQ(member(document, "current_version"), json::Value(1));
  EXPECT_EQ(member(document, "metadata"), json::Value(json::Object{}));
  // Creation uses one timestamp for both fields, and the version row below carries the same one.
  // Separate clock reads could differ by a millisecond and break these equalities.
  EXPECT_EQ(member(document, "created_at"), member(document, "updated_at"));
  std::string id = member(document, "id").as_string();

  auto read = call("GET", "/documents/" + id);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(body_of(read), document);
  EXPECT_EQ(read.body.find(R"({"id":")" + id + R"(","workspace_id":)"), 0u);  // declaration order

  json::Value versions = body_of(call("GET", "/documents/" + id + "/versions"));
  ASSERT_EQ(versions.as_array().size(), 1u);
  EXPECT_EQ(member(versions.as_array()[0], "reason").as_string(), "create");
  EXPECT_EQ(member(versions.as_array()[0], "created_at"), member(document, "updated_at"));
}

TEST_F(DocumentRoutes, CreateRefusals) {
  struct Case {
    const char* name;
    // When false, the request goes to the workspace id "nope", so the case shows which check comes
    // first.
    bool known_workspace;
    std::string body;
    long status;
    std::string want;  // "" for a framework refusal
  };
  // The unknown workspace is reported before bad blocks. Among blocks, the page 0 of the first
  // block is reported before the empty id of the second. The last two cases fail while the body is
  // being read, so only their status is compared.
  const Case kCases[] = {
      {"unknown workspace", false, kPlain, 404, error_body("not_found", "未找到记录")},
      {"unknown workspace before the block check", false,
       R"({"title":"R","content":{"blocks":[{"id":"","text":""}]}})", 404, error_body("not_found", "未找到记录")},
      {"repeated block id", true, R"({"title":"R","content":{"blocks":[{"id":"a","text":""},{"id":"a","text":""}]}})",
       422, kBadIds},
      {"empty block id", true, R"({"title":"R","content":{"blocks":[{"id":"","text":""}]}})", 422, kBadIds},
      {"page zero before an empty id", true,
       R"({"title":"R","content":{"blocks":[{"id":"a","text":"","page":0},{"id":"","text":""}]}})", 422, kPageZero},
      {"unknown kind", true, R"({"title":"R","kind":"video","content":{}})", 422, ""},
      {"no content", true, R"({"title":"R"})", 422, ""},
  };
  std::string ws = new_workspace();
  // Taken after the workspace is created, so that the only writes it could reveal are those of the
  // refused requests. One image serves all cases because none of them may store anything.
  const std::string before = database_image();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = call("POST", "/workspaces/" + (c.known_workspace ? ws : std::string("nope")) + "/documents", c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.want.empty()) {
      EXPECT_EQ(reply.body, c.want);
    }
  }
  // Nothing was stored anywhere, not even under the unknown workspace id, and nothing was touched.
  EXPECT_EQ(database_image(), before);
  EXPECT_EQ(call("GET", "/documents/nope").body, error_body("not_found", "未找到记录"));
}

TEST_F(DocumentRoutes, UpdateCases) {
  struct Case {
    const char* name;
    std::string created;  // the NewDocument body
    std::string patch;
    long status;
    std::string want_error;         // the error body, or ""
    // Creation already accounts for one version, so 1 means that the patch stored nothing and 2
    // means that it was applied.
    std::size_t versions;           // the number of versions afterwards
    std::string reason;             // the last version's reason
  };
  // The stale check wins over the others, even for a patch that changes nothing. A patch equal to
  // the stored state is answered with 200 and no new version, also when it is marked as an
  // initialization. Next come the initialization rules, and the block check is last. Null fields
  // count as not given. Content is replaced as a whole, so leaving out markdown is a change, and
  // metadata {"n":1} sent as {"n":1.0} is a change too.
  const Case kCases[] = {
      {"stale version, even without a change", kPlain, R"({"expected_version":0})", 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":1})"), 1, "create"},
      {"stale version before the block check", kPlain,
       R"({"expected_version":2,"content":{"blocks":[{"id":"x","text":""},{"id":"x","text":""}]}})", 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":1})"), 1, "create"},
      {"stale version before the editor initialization check", kWithEditor,
       R"({"expected_version":0,"change_kind":"editor_initialization","title":"U","content":{"blocks":[]}})", 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":1})"), 1, "create"},
      {"refused initialization before the block check", kPlain,
       R"({"expected_version":1,"change_kind":"editor_initialization","title":"U",)"
       R"("content":{"blocks":[{"id":"","text":""}],"editor_state":{}}})",
       422, kRefusedInit, 1, "create"},
      {"nothing given", kPlain, R"({"expected_version":1,"title":null,"content":null,"metadata":null})", 200, "", 1,
       "create"},
      {"the stored values sent back", kPlain,
       R"({"expected_version":1,"title":"T","content":{"blocks":[{"id":"b1","text":"hello"}],"markdown":"hello"},)"
       R"("metadata":{"n":1}})",
       200, "", 1, "create"},
      {"metadata only", kPlain, R"({"expected_version":1,"metadata":{"n":2}})", 200, "", 2, "edit"},
      {"an integer never equals a fraction", kPlain, R"({"expected_version":1,"metadata":{"n":1.0}})", 200, "", 2,
       "edit"},
      {"markdown dropped", kPlain,
       R"({"expected_version":1,"content":{"blocks":[{"id":"b1","text":"hello"}]}})", 200, "", 2, "edit"},
      {"title", kPlain, R"({"expected_version":1,"title":"U"})", 200, "", 2, "edit"},
      {"invalid blocks", kPlain, R"({"expected_version":1,"content":{"blocks":[{"id":"x","text":""},{"id":"x","text":""}]}})",
       422, kBadIds, 1, "create"},
      {"editor initialization", kPlain, kInitialize, 200, "", 2, "editor-initialize"},
      {"editor initialization with another title", kPlain,
       R"({"expected_version":1,"change_kind":"editor_initialization","title":"U",)"
       R"("content":{"blocks":[],"editor_state":{}}})",
       422, kRefusedInit, 1, "create"},
      {"editor initialization with other metadata", kPlain,
       R"({"expected_version":1,"change_kind":"editor_initialization","metadata":{},)"
       R"("content":{"blocks":[],"editor_state":{}}})",
       422, kRefusedInit, 1, "create"},
      {"editor initialization without editor state", kPlain,
       R"({"expected_version":1,"change_kind":"editor_initialization","content":{"blocks":[]}})", 422, kRefusedInit,
       1, "create"},
      {"editor initialization when one exists", kWithEditor, kInitialize, 422, kRefusedInit, 1, "create"},
      {"editor initialization that changes nothing", kWithEditor,
       R"({"expected_version":1,"change_kind":"editor_initialization","title":"T"})", 200, "", 1, "create"},
      {"an edit may replace the editor state", kWithEditor,
       R"({"expected_version":1,"content":{"blocks":[],"editor_state":{"doc":3}}})", 200, "", 2, "edit"},
  };
  std::string ws = new_workspace();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own document, so expected_version 1 is always the current version and the
    // counts below start from one.
    json::Value before = new_document(ws, c.created);
    std::string id = member(before, "id").as_string();
    auto reply = call("PATCH", "/documents/" + id, c.patch);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (!c.want_error.empty()) {
      EXPECT_EQ(reply.body, c.want_error);
    }
    json::Value versions = body_of(call("GET", "/documents/" + id + "/versions"));
    // ASSERT stops the test here because the next line calls back(), which needs a list that is
    // not empty.
    ASSERT_EQ(versions.as_array().size(), c.versions);
    EXPECT_EQ(member(versions.as_array().back(), "reason").as_string(), c.reason);
    json::Value stored = body_of(call("GET", "/documents/" + id));
    // Covers both refusals and accepted patches without a change. Only the accepted ones answer
    // with the document, so the reply is compared just for status 200.
    if (c.versions == 1) {
      EXPECT_EQ(stored, before);  // nothing moved, updated_at included
      if (c.status == 200) {
        EXPECT_EQ(body_of(reply), before);
      }
    } else {
      EXPECT_EQ(body_of(reply), stored);
      EXPECT_EQ(member(stored, "current_version"), json::Value(2));
      // The timestamps compare correctly as text because they have a fixed width with the largest
      // unit first. Equality is allowed, since creation and edit can fall within the same
      // millisecond.
      EXPECT_GE(member(stored, "updated_at").as_string(), member(before, "updated_at").as_string());
      EXPECT_EQ(member(versions.as_array().back(), "content"), member(stored, "content"));
    }
  }
  // A readable body reaches the document lookup and gives 404. The next call lacks
  // expected_version, so it is refused with 422 before the unknown id matters.
  EXPECT_EQ(call("PATCH", "/documents/nope", R"({"expected_version":1})").body, error_body("not_found", "未找到记录"));
  EXPECT_EQ(call("PATCH", "/documents/nope", R"({"title":"x"})").status, 422);
}

TEST_F(DocumentRoutes, UpdateTouchesTheWorkspace) {
  std::string ws = new_workspace();
  std::string id = member(new_document(ws, kPlain), "id").as_string();
  // Moves the edit to a later millisecond than the creation. Without the pause, a workspace that
  // was never touched could carry the same timestamp and still pass the comparison below.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  json::Value updated = body_of(call("PATCH", "/documents/" + id, R"({"expected_version":1,"title":"new"})"));
  json::Value listed = body_of(call("GET", "/workspaces"));
  EXPECT_GE(member(listed.as_array()[0], "updated_at").as_string(), member(updated, "updated_at").as_string());
}

// A storage failure after the first statement of a write (the version row, or the workspace touch)
// is an internal error, and the whole write is undone: the document still reads as before.
TEST_F(DocumentRoutes, AFailedWriteChangesNothing) {
  // The first trigger stops the write at the version row. The second lets that row through and
  // stops it at the workspace touch, so more work has to be undone.
  const char* kTriggers[] = {
      "CREATE TRIGGER refuse BEFORE INSERT ON document_versions BEGIN SELECT RAISE(ABORT, 'injected'); END",
      "CREATE TRIGGER refuse BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END",
  };
  std::string ws = new_workspace();
  std::string id = member(new_document(ws, kPlain), "id").as_string();
  const std::string stored = call("GET", "/documents/" + id).body;
  for (const char* trigger : kTriggers) {
    SCOPED_TRACE(trigger);
    // Read before the trigger is created and compared after it is dropped, so only leftovers of
    // the failed writes could make the images differ.
    const std::string before = database_image();
    run_sql(trigger);
    // A braced list needs elements of one type. The explicit std::string gives the second tuple
    // the same type as the first, whose body is already a std::string.
    for (auto [method, target, body] : {std::tuple{"POST", "/workspaces/" + ws + "/documents", kPlain},
                                        std::tuple{"PATCH", "/documents/" + id,
                                                   std::string(R"({"expected_version":1,"title":"new"})")}}) {
      SCOPED_TRACE(method);
      auto reply = call(method, target, body);
      EXPECT_EQ(reply.status, 500);
      EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
    }
    run_sql("DROP TRIGGER refuse");
    EXPECT_EQ(database_image(), before);
    // The image shows that the rows are unchanged, and this read shows that the route also answers
    // exactly as before.
    EXPECT_EQ(call("GET", "/documents/" + id).body, stored);
  }
}

// Many clients edit one document from the same version at once: the connection lock serialises
// them, so exactly one wins and the others hear of the version it stored.
TEST_F(DocumentRoutes, ConcurrentEditsFromOneVersion) {
  constexpr int kClients = 32;
  std::string ws = new_workspace();
  std::string id = member(new_document(ws, kPlain), "id").as_string();
  // Sized before the threads start, so each one writes its own element without a lock and the
  // vector never reallocates under them.
  std::vector<qw::test::Reply> replies(kClients);
  std::atomic<int> ready = 0;
  std::vector<std::thread> clients;
  for (int client = 0; client < kClients; ++client) {
    // client is captured by value because the loop goes on changing its own variable while the
    // threads run. Everything else is shared by reference and outlives them, as they are joined
    // below.
    clients.emplace_back([&, client] {
      // A start gate: each thread counts itself in and then yields until all 32 have arrived, so
      // the requests overlap instead of running one after another as the threads are created.
      ++ready;
      while (ready < kClients) std::this_thread::yield();
      // The title carries the client number, for example "client 7", so the stored title
      // identifies the winner.
      replies[client] = call("PATCH", "/documents/" + id,
                             R"({"expected_version":1,"title":"client )" + std::to_string(client) + R"("})");
    });
  }
  // The replies may be read only after every thread has finished writing its own.
  for (std::thread& t : clients) t.join();

  int winners = 0;
  std::string winning_title;
  for (const qw::test::Reply& reply : replies) {
    if (reply.status == 200) {
      ++winners;
      winning_title = member(body_of(reply), "title").as_string();
    } else {
      EXPECT_EQ(reply.status, 409);
      // A loser hears of version 2, not 1: by the time its version check ran, the winning edit had
      // been stored.
      EXPECT_EQ(reply.body, error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":2})"));
    }
  }
  EXPECT_EQ(winners, 1);
  json::Value versions = body_of(call("GET", "/documents/" + id + "/versions"));
  ASSERT_EQ(versions.as_array().size(), 2u);
  // Versions 1 and 2 without gap or repeat, so the losing edits used up no number.
  for (std::size_t i = 0; i < versions.as_array().size(); ++i) {
    EXPECT_EQ(member(versions.as_array()[i], "version"), json::Value(static_cast<std::int64_t>(i + 1)));
  }
  // The history and the document must both show the title that the one 200 reply reported, which
  // rules out a loser overwriting it later.
  EXPECT_EQ(member(versions.as_array()[1], "title").as_string(), winning_title);
  EXPECT_EQ(member(body_of(call("GET", "/documents/" + id)), "title").as_string(), winning_title);
}

}  // namespace
}  // namespace qw::api::test
