/*
 * Drives the canvas routes over HTTP and checks replies against exact bodies, then reads the
 * canvas back to see what was really stored. The fixture gives each test a workspace with two
 * documents; its helpers assemble request JSON as text, so a test can send input a typed builder
 * would not allow. Revisions tie the steps together: a new canvas is at 1, an accepted save moves
 * it to 2, and a refused one must leave it where it was. Later steps in a test therefore depend on
 * which earlier saves succeeded.
 */
#include "api/canvases.h"

#include <gtest/gtest.h>

#include "api_fixture.h"
#include "canvas_state/state_fixture.h"
#include "json/writer.h"

namespace qw::api::test {
namespace {

using canvas_state::test::DrawingBuilder;

// The base SetUp must run first, because the workspace and documents are created through it. The
// ids kept here are the ones object() and save() build on.
class CanvasRoutes : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    ws_ = new_workspace();
    doc_a_ = member(new_document(ws_, R"({"title":"a","content":{}})"), "id").as_string();
    doc_b_ = member(new_document(ws_, R"({"title":"b","content":{}})"), "id").as_string();
  }

  // The name is spliced into the JSON unescaped, so it must not hold quotes or backslashes. A
  // wrong status is recorded but does not stop the test.
  json::Value new_canvas(std::string_view name = "Board") {
    auto reply = call("POST", "/workspaces/" + ws_ + "/canvases", R"({"name":")" + std::string(name) + R"("})");
    EXPECT_EQ(reply.status, 201) << reply.body;
    return body_of(reply);
  }

  // Takes objects as raw JSON array text. Without a state the editor_state key is left out
  // altogether, which the tests treat as a separate case from sending it as null.
  qw::test::Reply save(const std::string& canvas_id, std::int64_t expected, std::string objects,
                       std::optional<json::Value> state = std::nullopt) {
    std::string body = R"({"expected_revision":)" + std::to_string(expected) + R"(,"name":"saved","objects":)" +
                       objects + (state ? R"(,"editor_state":)" + json::to_json_text(*state) : "") + "}";
    return call("PUT", "/canvases/" + canvas_id, body);
  }

  // Size is "width,height", cut at the first comma and pasted in as number text: "0,5" gives width
  // 0 and height 5. With no comma, find returns npos and npos + 1 wraps to 0, so the whole text
  // serves as both.
  std::string object(std::string_view id, std::string_view document_id, std::string_view size = "1,1") {
    return R"({"id":")" + std::string(id) + R"(","document_id":")" + std::string(document_id) +
           R"(","x":0,"y":0,"width":)" + std::string(size.substr(0, size.find(','))) + R"(,"height":)" +
           std::string(size.substr(size.find(',') + 1)) + "}";
  }

  // Reads the time through the API. If the workspace is not listed, the test is marked failed and
  // goes on with an empty string.
  std::string workspace_updated_at() {
    json::Value listed = body_of(call("GET", "/workspaces"));
    for (const json::Value& w : listed.as_array()) {
      if (member(w, "id").as_string() == ws_) return member(w, "updated_at").as_string();
    }
    ADD_FAILURE() << "workspace not listed";
    return "";
  }

  // Sets a fixed time far in the past, so any later touch shows up without waiting for the clock
  // to move.
  void age_workspace() { run_sql("UPDATE workspaces SET updated_at='2000-01-01T00:00:00.000Z'"); }

  std::string ws_, doc_a_, doc_b_;
};

TEST_F(CanvasRoutes, CreateAndRead) {
  // Aged before the canvas is created, so the unchanged time checked below proves that creating a
  // canvas does not touch its workspace.
  age_workspace();
  json::Value canvas = new_canvas(" spaced ");
  EXPECT_EQ(member(canvas, "workspace_id").as_string(), ws_);
  EXPECT_EQ(member(canvas, "name").as_string(), " spaced ");
  EXPECT_EQ(member(canvas, "revision"), json::Value(1));
  EXPECT_EQ(member(canvas, "objects"), json::Value(json::Array{}));
  // The key has to be present and hold null; this pointer check tells that apart from a missing
  // key.
  ASSERT_NE(canvas.find("editor_state"), nullptr);
  EXPECT_TRUE(member(canvas, "editor_state").is_null());
  EXPECT_EQ(workspace_updated_at(), "2000-01-01T00:00:00.000Z");

  std::string id = member(canvas, "id").as_string();
  auto read = call("GET", "/canvases/" + id);
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(body_of(read), canvas);
  // Looks at the raw text: position 0 means the body opens with id followed directly by
  // workspace_id.
  EXPECT_EQ(read.body.find(R"({"id":")" + id + R"(","workspace_id":)"), 0u);

  EXPECT_EQ(call("GET", "/canvases/nope").body, error_body("not_found", "未找到记录"));
  auto unknown = call("POST", "/workspaces/nope/canvases", R"({"name":"x"})");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, error_body("not_found", "未找到记录"));
}

TEST_F(CanvasRoutes, SaveWithPlainObjectsAndTheRevisionGuard) {
  std::string id = member(new_canvas(), "id").as_string();
  age_workspace();
  // Listed as o2 then o1 so that sorting would be noticed. Width 0 is accepted, since only
  // negative sizes are refused.
  std::string objects = "[" + object("o2", doc_a_, "0,5") + "," + object("o1", doc_a_) + "]";
  auto saved = save(id, 1, objects);
  ASSERT_EQ(saved.status, 200) << saved.body;
  json::Value canvas = body_of(saved);
  EXPECT_EQ(member(canvas, "revision"), json::Value(2));
  EXPECT_EQ(member(canvas, "name").as_string(), "saved");
  ASSERT_EQ(member(canvas, "objects").as_array().size(), 2u);
  EXPECT_EQ(member(member(canvas, "objects").as_array()[0], "id").as_string(), "o2");  // as sent
  EXPECT_NE(workspace_updated_at(), "2000-01-01T00:00:00.000Z");
  EXPECT_EQ(body_of(call("GET", "/canvases/" + id)), canvas);

  // A stale revision is refused before the objects are looked at.
  auto stale = save(id, 1, "[" + object("", doc_a_) + "]");
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(stale.body, error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":2})"));
  EXPECT_EQ(member(body_of(call("GET", "/canvases/" + id)), "revision"), json::Value(2));
}

TEST_F(CanvasRoutes, ObjectRefusals) {
  std::string other_ws = new_workspace("other");
  std::string foreign = member(new_document(other_ws, R"({"title":"f","content":{}})"), "id").as_string();
  struct Case {
    const char* name;
    std::string objects;
    long status;
    std::string want;
  };
  const std::string kIds = error_body("invalid_input", "画布对象标识需要唯一且非空");
  const std::string kSize = error_body("invalid_input", "画布对象尺寸应为非负数");
  // Cases with two faults pin the order of checks. Objects are taken one at a time: id, then size,
  // then document. So [x with width -1, x again] reports the size, and [x in a missing document,
  // empty id] gives 404, because the first object is finished before the second is looked at.
  const std::vector<Case> cases = {
      {"a repeated id", "[" + object("x", doc_a_) + "," + object("x", doc_b_) + "]", 422, kIds},
      {"an empty id", "[" + object("", doc_a_) + "]", 422, kIds},
      {"an empty id before its negative size", "[" + object("", doc_a_, "-1,1") + "]", 422, kIds},
      {"a negative height", "[" + object("x", doc_a_, "0,-0.5") + "]", 422, kSize},
      {"a negative width before a later repeated id",
       "[" + object("x", doc_a_, "-1,0") + "," + object("x", doc_a_) + "]", 422, kSize},
      {"a missing document", "[" + object("x", "nope") + "]", 404, error_body("not_found", "未找到记录")},
      {"a document of another workspace", "[" + object("x", foreign) + "]", 422,
       error_body("invalid_input", "文稿属于其他工作区")},
      {"a missing document before a later empty id", "[" + object("x", "nope") + "," + object("", doc_a_) + "]", 404,
       error_body("not_found", "未找到记录")},
  };
  std::string id = member(new_canvas(), "id").as_string();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Expecting revision 1 every time works only because no refused save raises it.
    auto reply = save(id, 1, c.objects);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
  }
  EXPECT_EQ(member(body_of(call("GET", "/canvases/" + id)), "revision"), json::Value(1));
}

TEST_F(CanvasRoutes, ObjectsAreDerivedFromTheEditorState) {
  std::string id = member(new_canvas(), "id").as_string();
  // Cards go in as b, a, a2 but come out as a, a2, b, so the derived list follows card ids and not
  // insertion order. The extra assets and format members are there to show they survive storage.
  json::Value state = DrawingBuilder()
                          .card("card-b", doc_b_, "[1, 2, 3, 4]")
                          .card("card-a", doc_a_, "[5,6,7,8]")
                          .card("card-a2", doc_a_, "[0,0,0,0]")
                          .state(json::Object{{"assets", json::Array{5}}, {"format", "other"}});
  // The sent object names a missing document, which would be a 404 without a state. Success shows
  // the list is replaced by the cards.
  auto saved = save(id, 1, "[" + object("ignored", "nope") + "]", state);
  ASSERT_EQ(saved.status, 200) << saved.body;
  json::Value canvas = body_of(saved);
  EXPECT_EQ(member(canvas, "editor_state"), state);  // stored as sent, not rewritten
  const json::Array& objects = member(canvas, "objects").as_array();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(member(objects[0], "id").as_string(), "card-a");
  EXPECT_EQ(member(objects[1], "id").as_string(), "card-a2");
  EXPECT_EQ(member(objects[2], "id").as_string(), "card-b");
  // The first number of card-b's bounds [1, 2, 3, 4] becomes x.
  EXPECT_EQ(member(objects[2], "x"), json::Value(1.0));
  EXPECT_EQ(body_of(call("GET", "/canvases/" + id)), canvas);

  // Once a state is stored, a save must carry one; the per-object checks come first.
  auto without = save(id, 2, "[]");
  EXPECT_EQ(without.status, 422);
  EXPECT_EQ(without.body,
            error_body("invalid_input", "当前画布需要完整 editor_state，以保留自由对象和连线"));
  // This save lacks a state too, yet the repeated id is what gets reported.
  auto repeated = save(id, 2, "[" + object("x", doc_a_) + "," + object("x", doc_a_) + "]");
  EXPECT_EQ(repeated.body, error_body("invalid_input", "画布对象标识需要唯一且非空"));
  // An explicit null does not clear a stored state; it is refused like a missing one.
  auto null_state = call("PUT", "/canvases/" + id,
                         R"({"expected_revision":2,"name":"n","objects":[],"editor_state":null})");
  EXPECT_EQ(null_state.status, 422);
  EXPECT_EQ(member(body_of(call("GET", "/canvases/" + id)), "revision"), json::Value(2));
}

TEST_F(CanvasRoutes, StateRefusals) {
  std::string id = member(new_canvas(), "id").as_string();
  struct Case {
    const char* name;
    json::Value state;
    long status;
    std::string want;
  };
  // In the last case card a points at a missing document and card b has only two bounds. The
  // answer is b's format error, so the cards are all read before documents are looked up, unlike
  // the plain object list.
  const std::vector<Case> cases = {
      {"no update", json::Object{{"links", json::Object{}}}, 422, error_body("invalid_input", "画布状态缺少 Yjs update")},
      {"a card of a missing document", DrawingBuilder().card("c", "nope", "[0,0,1,1]").state(), 404,
       error_body("not_found", "未找到记录")},
      {"a card with a negative size", DrawingBuilder().card("c", doc_a_, "[0,0,-1,1]").state(), 422,
       error_body("invalid_input", "画布对象尺寸应为非负数")},
      {"a bad card before a missing document",
       DrawingBuilder().card("a", "nope", "[0,0,1,1]").card("b", doc_a_, "[0,0]").state(), 422,
       error_body("invalid_input", "画布位置格式错误")},
  };
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = save(id, 1, "[]", c.state);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
    // The revision is checked before the state is opened.
    EXPECT_EQ(save(id, 5, "[]", c.state).status, 409);
  }
  json::Value stored = body_of(call("GET", "/canvases/" + id));
  EXPECT_EQ(member(stored, "revision"), json::Value(1));
  EXPECT_TRUE(member(stored, "editor_state").is_null());
}

// A failure of the second statement of a save (touching the workspace) rolls the first back.
TEST_F(CanvasRoutes, AFailedSaveChangesNothing) {
  std::string id = member(new_canvas(), "id").as_string();
  // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves an open transaction open.
  // The canvas update would stay unless the save itself rolls back.
  run_sql("CREATE TRIGGER fail_touch BEFORE UPDATE ON workspaces BEGIN SELECT RAISE(ABORT, 'injected'); END;");
  auto reply = save(id, 1, "[" + object("o", doc_a_) + "]");
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  run_sql("DROP TRIGGER fail_touch;");
  json::Value stored = body_of(call("GET", "/canvases/" + id));
  EXPECT_EQ(member(stored, "revision"), json::Value(1));
  // "saved" here would mean the first statement had been kept.
  EXPECT_EQ(member(stored, "name").as_string(), "Board");
  EXPECT_EQ(member(stored, "objects"), json::Value(json::Array{}));
}

}  // namespace
}  // namespace qw::api::test
