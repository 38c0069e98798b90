/*
 * Posts bodies to the scene-contexts route and compares the replies and the stored rows with exact
 * expected text. The builders at the top write JSON in the two accepted forms, a scene with its
 * objects or a projection with its materials. The fixture fills one database with two workspaces,
 * so a request can name records of the wrong one. A body goes through post() or created() to the
 * route, and the answer is then read as JSON or the contexts table is counted. Expected numbers
 * rest on what SetUp leaves: cv-a at revision 3, doc_ at version 1, edited_ at version 2.
 */
#include "api/scene_contexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"
#include "db/asset_statements.h"
#include "db/canvas_statements.h"
#include "db/connection.h"
#include "db/test_support.h"
#include "json/convert.h"

namespace qw::api::test {
namespace {

// The whole body of a 404. It names neither the record nor its type, so cases for a canvas,
// document, anchor, relation or asset can share it.
const std::string kNotFound = error_body("not_found", "未找到记录");
// Searched for inside the refusal, not compared with all of it, so the text around it may change.
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum SceneRequest";

// The id goes in unescaped, as in the other builders here, so it must not hold quotes or
// backslashes.
std::string json_list_of(const std::string& id) { return "[\"" + id + "\"]"; }

// A scene object with `members` (each starting with a comma) added.
std::string object(const std::string& id, const std::string& members = "", const std::string& kind = "idea") {
  // The quote that closes the kind is written just before `members`, which is why those must bring
  // their own comma. For example, object("a", R"(,"version":2)") gives
  // {"id":"a","kind":"idea","version":2}.
  return R"({"id":")" + id + R"(","kind":")" + kind + "\"" + members + "}";
}

// A projected object; `extra` members start with a comma.
std::string projected(const std::string& id, const std::string& kind, const std::string& ref,
                      const std::string& extra = "") {
  // `ref` is pasted as JSON, so it must be a complete object. Title and text are built from the id
  // ("T card", "text card"), which lets a test tell which of them reached the scene. There are two
  // parents so that the choice of the first one can be seen.
  return R"({"instance_id":")" + id + R"(","kind":")" + kind + R"(","ref":)" + ref + R"(,"title":"T )" + id +
         R"(","text":"text )" + id + R"(","formulas":["f"],"parent_ids":["p1","p2"],"child_ids":[])" + extra + "}";
}
// An empty `legacy` leaves that member out instead of sending an empty one. A filled one must be
// complete JSON, such as an object with a document_id.
std::string material(const std::string& object_id, const std::string& group, const std::string& legacy,
                     const std::string& key = "k", const char* include = "true") {
  // `include` is written without quotes, so it has to be the bare word true or false to stay a
  // JSON boolean.
  return R"({"key":")" + key + R"(","group":")" + group + R"(","objectId":")" + object_id + R"(","include":)" +
         include + (legacy.empty() ? "" : R"(,"legacy":)" + legacy) + "}";
}
// A projection-form body on canvas cv-a at revision 3; `extra` members start with a comma.
std::string projection(const std::string& workspace_id, const std::string& objects, const std::string& materials,
                       const std::string& extra = "") {
  // Canvas and revision match the cv-a row that SetUp stores, so a projection gets past the canvas
  // checks. The workspace is a parameter because one case sends the id of another workspace here.
  return R"({"question":"q","projection":{"workspace_id":")" + workspace_id +
         R"(","canvas_id":"cv-a","canvas_revision":3,"entry":"e","viewport":null,"objects":[)" + objects +
         R"(]},"materials":[)" + materials + "]" + extra + "}";
}

// Holds the ids of two parallel sets of records. The plain names belong to ws_, the workspace the
// requests go to, and the other_ names to a workspace whose records must be refused there.
class SceneContextRoutes : public ApiFixture {
 protected:
  // The order matters: anchors and relations need the ids of the documents, documents need their
  // workspace, and the canvases and the asset are written last with the workspace ids in them.
  void SetUp() override {
    ApiFixture::SetUp();
    ws_ = new_workspace("a");
    other_ws_ = new_workspace("b");
    doc_ = new_block_document(ws_, "Alpha", "alpha text");
    edited_ = new_block_document(ws_, "Beta", "beta text");
    // Moves edited_ from version 1 to version 2. Requests that read version 1 in full rely on this
    // to get the 409 with current_version 2, while doc_ stays at version 1 and keeps its anchor
    // current.
    call("PATCH", "/documents/" + edited_,
         R"({"expected_version":1,"content":{"blocks":[{"id":"b1","text":"beta two"}]}})");
    other_doc_ = new_block_document(other_ws_, "Other", "other text");
    anchor_ = new_block_anchor(ws_, doc_, "alpha");
    other_anchor_ = new_block_anchor(other_ws_, other_doc_, "other");
    relation_ = relation(ws_, doc_, edited_);
    // Both ends are the same document, which the route accepts. The cases only need a relation
    // that belongs to the other workspace.
    other_relation_ = relation(other_ws_, other_doc_, other_doc_);
    seed([&](db::Connection& c) {
      // card-1 lies on the canvas but is not selected by the requests. The write scope case uses
      // it to show that being on the canvas is not enough.
      records::Canvas canvas{
          "cv-a", ws_, "A", 3, {{"card-1", doc_, 0, 0, 10, 10}}, std::nullopt, "2025-01-01T00:00:00.000Z"};
      EXPECT_TRUE(db::insert_canvas(c, canvas));
      // Revision 1 in the other workspace. A request that expects revision 9 is then wrong twice,
      // and the answer shows that ownership is checked before the revision.
      canvas = records::Canvas{"cv-b", other_ws_, "B", 1, {}, std::nullopt, "2025-01-01T00:00:00.000Z"};
      EXPECT_TRUE(db::insert_canvas(c, canvas));
      // Belongs to ws_, so a visual that names it can fail only through its object ids.
      records::Asset shot{"shot", ws_, "shot.png", "image/png", "iVBORw0KGgo=", "2025-01-01T00:00:00.000Z", true};
      EXPECT_TRUE(db::insert_asset(c, shot));
    });
  }

  // Runs `body` on a connection of its own to the database file: the rows no route here writes.
  template <class Body>
  void seed(Body body) {
    auto connection = db::Connection::open(dir_.file("db.sqlite"));
    // ASSERT_TRUE leaves this function only. `body` is then not run on a connection that failed to
    // open, but SetUp itself carries on.
    ASSERT_TRUE(connection) << connection.error().cause;
    body(*connection);
  }

  // Sends just the two ends and leaves the other members of a relation to the route.
  std::string relation(const std::string& ws, const std::string& source, const std::string& target) {
    return created_id("/workspaces/" + ws + "/relations",
                      R"({"source_id":")" + source + R"(","target_id":")" + target + R"("})");
  }
  // Uses EXPECT because the ASSERT macros need a function that returns void. A refused request is
  // reported with its body before the id is looked up in it.
  std::string created_id(const std::string& target, const std::string& body) {
    auto reply = call("POST", target, body);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return member(body_of(reply), "id").as_string();
  }

  // A scene-form body on canvas cv-a at revision 3; `extra` members start with a comma.
  static std::string scene(const std::string& objects, const std::string& extra = "") {
    // The canvas id and revision are the current ones, so a failure comes from the objects or the
    // extra members. Cases that need a wrong canvas, a wrong revision or a blank question spell
    // out the body themselves.
    return R"({"question":"q","canvas_id":"cv-a","expected_revision":3,"objects":[)" + objects + "]" + extra + "}";
  }
  // An empty `ws` stands for ws_, which cannot be a default argument itself because it is a member
  // of the object.
  qw::test::Reply post(const std::string& body, const std::string& ws = "") {
    return call("POST", "/workspaces/" + (ws.empty() ? ws_ : ws) + "/scene-contexts", body);
  }
  // For requests that should succeed. Tests that also need the raw text of the reply call post()
  // directly.
  json::Value created(const std::string& body) {
    auto reply = post(body);
    EXPECT_EQ(reply.status, 201) << reply.body;
    return body_of(reply);
  }
  // Gives the count as text, so callers compare it with "0". Reading the database file checks what
  // was stored, not what the route says it stored.
  std::string stored_contexts() {
    return db::testing::query_rows(dir_.file("db.sqlite"), "SELECT count(*) FROM contexts").front();
  }

  std::string ws_, other_ws_, doc_, edited_, other_doc_, anchor_, other_anchor_, relation_, other_relation_;
};

// The result refers into `context`, so the caller must keep that value in a variable while using
// it. The scene list must not be empty.
const json::Value& last_scene(const json::Value& context) { return member(context, "scenes").as_array().back(); }

// (number, document_id, version, anchor_id or "-") of every source.
std::vector<std::string> sources_of(const json::Value& context) {
  std::vector<std::string> summary;
  for (const json::Value& source : member(context, "sources").as_array()) {
    const json::Value& anchor = member(source, "anchor_id");
    summary.push_back(std::to_string(member(source, "number").as_unsigned()) + " " +
                      member(source, "document_id").as_string() + " v" +
                      std::to_string(member(source, "version").as_unsigned()) + " " +
                      (anchor.is_null() ? "-" : anchor.as_string()));
  }
  return summary;
}

// Pins both the text of each refusal and the order of the checks. All the cases run against one
// database, which the refused requests must leave without a context.
TEST_F(SceneContextRoutes, ChecksFailInTheirOrderAndStoreNothing) {
  // A discussion whose metadata has a question but no context_id, so a full read of it finds no
  // sources to bring along.
  std::string bare_discussion = new_block_document(ws_, "讨论", "answer", "discussion", R"({"question":"q"})");
  // The messages named here are each expected by two or three cases. Refusals met once are written
  // in the table.
  const std::string kIds = error_body("invalid_input", "场景对象标识需要唯一且非空");
  const std::string kBounds = error_body("invalid_input", "画布位置需要有限数值，尺寸应为非负数");
  const std::string kInstance = error_body("invalid_input", "场景片段实例与锚点来源不一致");
  const std::string kInline = error_body("invalid_input", "文稿引用应明确选择片段、全文或定位范围");
  const std::string kWriteObject = error_body("invalid_input", "写入对象需要包含在当前场景选择中");
  // Just the width is negative. The height is a valid 1, and a case of its own covers a negative
  // height.
  const std::string bad_bounds = R"(,"bounds":{"x":0,"y":0,"width":-1,"height":1})";
  // The card refers to version 1 of edited_, now at version 2. The material that asks for its body
  // turns this into a full read, which is refused with 409.
  const std::string old_card =
      projected("card", "document", R"({"type":"document","document_id":")" + edited_ + R"(","version":1})");
  // `name` labels a failure in the test output, and `want` is the complete reply body, not a part
  // of it.
  struct Case {
    const char* name;
    std::string body;
    long status;
    std::string want;
  };
  // Many rows carry two problems and expect the answer of the check that comes first, so changing
  // the order of the checks breaks them. The row with the revision one below sends 2 against the
  // stored 3 together with an object whose id is empty; it gets 409 with current_version 3, not
  // kIds. Objects are checked one after the other: a missing document in the first is reported
  // before the repeated id of the second. Write scope follows after the objects, its bounds before
  // its ids, and then the question.
  const Case kCases[] = {
      {"projection of another workspace before the missing prompt",
       projection(other_ws_, "", "", R"(,"mode":"canvas")"), 422,
       error_body("invalid_input", "场景投影属于其他工作区")},
      {"a projected card read in full at its older version",
       projection(ws_, old_card, material("card", "body", R"({"document_id":")" + edited_ + R"("})")), 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":2})")},
      {"missing prompt before the missing canvas",
       R"({"question":"q","mode":"canvas","canvas_id":"nope","expected_revision":1,"objects":[]})", 422,
       error_body("invalid_input", "服务尚未配置此模式的提示词")},
      {"missing canvas", R"({"question":"q","canvas_id":"nope","expected_revision":3,"objects":[]})", 404, kNotFound},
      {"canvas of another workspace before its revision",
       R"({"question":"q","canvas_id":"cv-b","expected_revision":9,"objects":[]})", 422,
       error_body("invalid_input", "画布属于其他工作区")},
      {"revision one below before the objects",
       R"({"question":"q","canvas_id":"cv-a","expected_revision":2,"objects":[)" + object("") + "]}", 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":3})")},
      {"empty id", scene(object("")), 422, kIds},
      {"repeated id", scene(object("a") + "," + object("a")), 422, kIds},
      {"the first object's checks run before the second id",
       scene(object("a", R"(,"document_id":"nope")") + "," + object("a")), 404, kNotFound},
      {"negative width before a missing document", scene(object("a", bad_bounds + R"(,"document_id":"nope")")), 422,
       kBounds},
      {"negative height", scene(object("a", R"(,"bounds":{"x":0,"y":0,"width":1,"height":-1})")), 422, kBounds},
      {"missing document", scene(object("a", R"(,"document_id":"nope")")), 404, kNotFound},
      {"document of another workspace", scene(object("a", R"(,"document_id":")" + other_doc_ + "\"")), 422,
       error_body("invalid_input", "文稿属于其他工作区")},
      {"missing anchor", scene(object("a", R"(,"anchor_id":"nope")")), 404, kNotFound},
      {"anchor of another workspace", scene(object("a", R"(,"anchor_id":")" + other_anchor_ + "\"")), 422, kInstance},
      {"anchor of another document",
       scene(object("a", R"(,"anchor_id":")" + anchor_ + R"(","document_id":")" + edited_ + "\"")), 422, kInstance},
      {"anchor at another version", scene(object("a", R"(,"anchor_id":")" + anchor_ + R"(","version":2)")), 422,
       kInstance},
      {"excerpt without anchor", scene(object("a", R"(,"read_scope":"excerpt")")), 422,
       error_body("invalid_input", "片段阅读需要锚点")},
      {"excerpt at another version has its own message",
       scene(object("a", R"(,"read_scope":"excerpt","anchor_id":")" + anchor_ + R"(","version":2)")), 422,
       error_body("invalid_input", "片段对象与锚点来源不一致")},
      {"excerpt of another workspace",
       scene(object("a", R"(,"read_scope":"excerpt","anchor_id":")" + other_anchor_ + "\"")), 422,
       error_body("invalid_input", "引用片段属于其他工作区")},
      {"full without document", scene(object("a", R"(,"read_scope":"full")")), 422,
       error_body("invalid_input", "全文阅读需要文稿标识")},
      {"full at an older version",
       scene(object("a", R"(,"read_scope":"full","document_id":")" + edited_ + R"(","version":1)")), 409,
       error_body("version_conflict", "内容已更新，请读取当前版本后提交", R"({"current_version":2})")},
      {"full discussion without context_id",
       scene(object("a", R"(,"read_scope":"full","document_id":")" + bare_discussion + "\"")), 422,
       error_body("invalid_input", "所选讨论缺少来源快照，请补选来源材料")},
      {"inline with a document", scene(object("a", R"(,"read_scope":"inline","document_id":")" + doc_ + "\"")), 422,
       kInline},
      {"inline with an anchor", scene(object("a", R"(,"read_scope":"inline","anchor_id":")" + anchor_ + "\"")), 422,
       kInline},
      {"missing relation", scene(object("a", R"(,"relation_id":"nope")")), 404, kNotFound},
      {"relation of another workspace", scene(object("a", R"(,"relation_id":")" + other_relation_ + "\"")), 422,
       error_body("invalid_input", "研究关系属于其他工作区")},
      {"write bounds after every object",
       scene(object("a") + "," + object("b", R"(,"document_id":"nope")"),
             R"(,"write_scope":{"bounds":{"x":0,"y":0,"width":-1,"height":0}})"),
       404, kNotFound},
      {"write bounds before write objects",
       scene(object("a"), R"(,"write_scope":{"object_ids":["zz"],"bounds":{"x":0,"y":0,"width":-1,"height":0}})"), 422,
       kBounds},
      {"write object on the canvas but not selected", scene(object("a"), R"(,"write_scope":{"object_ids":["card-1"]})"),
       422, kWriteObject},
      {"write objects before the blank question",
       R"({"question":" ","canvas_id":"cv-a","expected_revision":3,"objects":[],"write_scope":{"object_ids":["a"]}})",
       422, kWriteObject},
      {"blank question", R"({"question":" ","canvas_id":"cv-a","expected_revision":3,"objects":[]})", 422,
       error_body("invalid_input", "讨论问题不能为空")},
      {"visual of an object outside the scene",
       scene(object("a"), R"(,"visuals":[{"asset_id":"shot","object_ids":["zz"]}])"), 422,
       error_body("invalid_input", "图像范围需要关联本轮选中对象")},
      {"visual of a missing asset", scene(object("a"), R"(,"visuals":[{"asset_id":"nope","object_ids":["a"]}])"), 404,
       kNotFound},
  };
  // An empty table would let the loop below pass without having checked anything.
  ASSERT_GT(std::size(kCases), 0u);
  // The checks in the loop are EXPECTs, so one wrong case does not hide the ones after it.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto reply = post(c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.want);
    // Counted after each case, so a stray row is first reported under the case that wrote it.
    EXPECT_EQ(stored_contexts(), "0");
  }
}

// A body that fits neither form is refused as plain text, unlike the JSON error bodies of the
// checks above.
TEST_F(SceneContextRoutes, BodiesOfNeitherFormGetThePlainTextRefusal) {
  // A complete projection member. Added next to canvas_id, it makes a body with keys of both
  // forms, refused even though each key is known by itself.
  const std::string kProjection =
      R"("projection":{"workspace_id":"w","canvas_id":"c","canvas_revision":1,"entry":"","viewport":null,"objects":[]})";
  // Mixed keys, an unknown key, a missing key and an empty object: each form takes exactly its own
  // keys and needs its required ones.
  const std::string kBodies[] = {
      scene(object("a"), R"(,"materials":[])"),  // keys of both forms
      scene(object("a"), R"(,"extra":1)"),       // an unknown key
      R"({"question":"q",)" + kProjection + R"(,"materials":[],"canvas_id":"c"})",
      R"({"question":"q","canvas_id":"cv-a","objects":[]})",  // no expected_revision
      R"({})",
  };
  for (const std::string& body : kBodies) {
    SCOPED_TRACE(body);
    auto reply = post(body);
    EXPECT_EQ(reply.status, 422);
    // value_or turns a missing header into an empty string, so the test reports a mismatch instead
    // of reading an absent value.
    EXPECT_EQ(reply.header("content-type").value_or(""), "text/plain; charset=utf-8");
    EXPECT_NE(reply.body.find(kUntagged), std::string::npos) << reply.body;
  }
  EXPECT_EQ(stored_contexts(), "0");
}

// One request covers the four read scopes at once, so their effects on the text, the formulas, the
// versions and the list of sources can be compared side by side.
TEST_F(SceneContextRoutes, ReadScopesShapeTheSceneAndItsSources) {
  // Several parts overlap on purpose for the test: doc_ and anchor_ are listed and also named by
  // objects, and r1 and r2 name the same relation. The words "dropped" and "kept" in the bodies
  // tell what should become of them. An object without read_scope, such as "ref", is treated as a
  // reference.
  auto reply = post(scene(
      object("ref", R"(,"text":"seen","formulas":["x^2"],"document_id":")" + doc_ + "\"") + "," +
          object("inl", R"(,"read_scope":"inline","text":"note","formulas":["a+b"])") + "," +
          object("exc",
                 R"(,"read_scope":"excerpt","anchor_id":")" + anchor_ + R"(","text":"dropped","formulas":["kept"])",
                 "fragment") +
          "," + object("full", R"(,"read_scope":"full","document_id":")" + edited_ + R"(","text":"dropped")") + "," +
          object("r1", R"(,"relation_id":")" + relation_ + "\"") + "," +
          object("r2", R"(,"relation_id":")" + relation_ + "\""),
      R"(,"document_ids":[")" + doc_ + R"("],"anchor_ids":[")" + anchor_ +
          R"("],"write_scope":{"allow_create":true,"object_ids":["inl"]},"viewport":{"x":2},"entry":"e",)"
          R"("visuals":[{"asset_id":"shot","object_ids":["ref","inl"]}])"));
  // The rest reads members of the context, which an error body does not have, so the test stops
  // here on a refusal.
  ASSERT_EQ(reply.status, 201) << reply.body;
  json::Value context = body_of(reply);
  const json::Value& snapshot = last_scene(context);
  EXPECT_EQ(member(snapshot, "canvas_id").as_string(), "cv-a");
  EXPECT_EQ(member(snapshot, "revision"), json::Value(3));
  const json::Array& objects = member(snapshot, "objects").as_array();
  // Stops before objects[3] is read when the list is shorter than expected.
  ASSERT_EQ(objects.size(), 6u);
  // Reference: text and formulas gone. Inline: both kept. Excerpt: the anchor's document and
  // version, text gone, formulas kept. Full: the current version, text gone.
  EXPECT_EQ(member(objects[0], "text").as_string(), "");
  EXPECT_EQ(member(objects[0], "formulas"), json::Value(json::Array{}));
  EXPECT_EQ(member(objects[0], "read_scope").as_string(), "reference");
  EXPECT_EQ(member(objects[1], "text").as_string(), "note");
  EXPECT_EQ(json::to_json_text(member(objects[1], "formulas")), R"(["a+b"])");
  EXPECT_EQ(member(objects[2], "document_id").as_string(), doc_);
  // The request gave no version for this object; the 1 comes from the anchor, made on the first
  // version of doc_.
  EXPECT_EQ(member(objects[2], "version"), json::Value(1));
  EXPECT_EQ(member(objects[2], "text").as_string(), "");
  EXPECT_EQ(json::to_json_text(member(objects[2], "formulas")), R"(["kept"])");
  // No version was sent here either, so the current one is filled in: 2, after the PATCH in SetUp.
  EXPECT_EQ(member(objects[3], "version"), json::Value(2));
  EXPECT_EQ(member(objects[3], "text").as_string(), "");
  const json::Array& relations = member(snapshot, "relations").as_array();
  // r1 and r2 point to one relation, which the snapshot holds once.
  ASSERT_EQ(relations.size(), 1u);
  EXPECT_EQ(member(relations[0], "id").as_string(), relation_);
  // The bounds were not sent and appear as null. The expected text has its keys in alphabetical
  // order because the comparison is made on the written JSON.
  EXPECT_EQ(json::to_json_text(member(snapshot, "write_scope")),
            R"({"allow_create":true,"bounds":null,"object_ids":["inl"]})");
  EXPECT_EQ(json::to_json_text(member(snapshot, "viewport")), R"({"x":2})");
  EXPECT_EQ(member(snapshot, "entry").as_string(), "e");

  // The scene's sources come last; the excerpt repeats the listed anchor and is dropped.
  EXPECT_EQ(sources_of(context), (std::vector<std::string>{"1 " + doc_ + " v1 -", "2 " + doc_ + " v1 " + anchor_,
                                                           "3 " + edited_ + " v2 -"}));
  EXPECT_EQ(json::to_json_text(member(context, "visuals")), R"([{"asset_id":"shot","object_ids":["ref","inl"]}])");
  // The context records the canvas revision it was made from, which is the 3 sent as
  // expected_revision.
  EXPECT_EQ(json::to_json_text(member(member(context, "freshness"), "canvases")), R"({"cv-a":3})");
  EXPECT_EQ(member(member(context, "origin"), "canvas_id").as_string(), "cv-a");

  std::string id = member(context, "id").as_string();
  // The stored payload is the reply byte for byte, so a later change to just one of the two texts
  // is caught.
  auto stored = db::testing::query_rows(dir_.file("db.sqlite"), "SELECT payload FROM contexts WHERE id='" + id + "'");
  EXPECT_EQ(stored, std::vector<std::string>{reply.body});
}

// A discussion read in full brings along the context named in its metadata, and with it that
// context's sources.
TEST_F(SceneContextRoutes, AFullReadDiscussionBringsItsContext) {
  // Its single source is edited_ at version 2, which must turn up again in the new context.
  std::string earlier =
      created_id("/workspaces/" + ws_ + "/contexts", R"({"question":"e","document_ids":[")" + edited_ + R"("]})");
  std::string discussion = new_block_document(ws_, "讨论", "answer", "discussion",
                                              R"({"question":"why","context_id":")" + earlier + R"("})");
  // No context_id, like the discussion that is refused with 422 in the test of the checks.
  std::string bare = new_block_document(ws_, "Bare", "answer", "discussion", R"({"question":"why"})");
  // The earlier context is reached twice, through inherit_context_ids and through the discussion,
  // and must still be inherited once.
  json::Value context =
      created(scene(object("d", R"(,"read_scope":"full","document_id":")" + discussion + "\"", "discussion"),
                    R"(,"inherit_context_ids":[")" + earlier + R"("])"));
  // Listed and read in full: one inherited context, its source first, the discussion last.
  EXPECT_EQ(json::to_json_text(member(context, "inherited_context_ids")), json_list_of(earlier));
  EXPECT_EQ(sources_of(context), (std::vector<std::string>{"1 " + edited_ + " v2 -", "2 " + discussion + " v1 -"}));

  // Turning inherit_discussion_sources off is what lets this discussion through without a source
  // snapshot. The object keeps the default kind "idea", so it is the document that makes it a
  // discussion.
  json::Value alone = created(scene(object("d", R"(,"read_scope":"full","document_id":")" + bare + "\""),
                                    R"(,"inherit_discussion_sources":false)"));
  EXPECT_EQ(member(alone, "inherited_context_ids"), json::Value(json::Array{}));
  EXPECT_EQ(sources_of(alone), std::vector<std::string>{"1 " + bare + " v1 -"});
}

// A projection is turned into scene objects and then gives the same kind of context as a scene.
// The test follows how an object's ref and its material together decide the read scope.
TEST_F(SceneContextRoutes, AProjectionTakesTheSceneRoad) {
  // Its source is doc_, so an inherited context could be told from the history material further
  // down by inherited_context_ids alone.
  std::string earlier =
      created_id("/workspaces/" + ws_ + "/contexts", R"({"question":"e","document_ids":[")" + doc_ + R"("]})");
  std::string discussion = new_block_document(ws_, "讨论", "answer", "discussion",
                                              R"({"question":"why","context_id":")" + earlier + R"("})");
  // One object for each kind of ref, plus "skip", which has no material and so must not reach the
  // scene. The edge names its ends by instance id, not by document id.
  std::string objects =
      projected("card", "document", R"({"type":"document","document_id":")" + edited_ + R"(","version":2})",
                R"(,"layout":{"x":1,"y":2,"width":3,"height":4,"rotate":0.5})") +
      "," +
      projected("frag", "fragment",
                R"({"type":"anchor","anchor_id":")" + anchor_ + R"(","document_id":")" + doc_ + R"(","version":1})") +
      "," + projected("note", "idea", R"({"type":"editor"})") + "," +
      projected("edge", "link", R"({"type":"relation","relation_id":")" + relation_ + R"("})",
                R"(,"link":{"label":"supports","source_instance":"card","target_instance":"frag"})") +
      "," +
      projected("disc", "discussion", R"({"type":"document","document_id":")" + discussion + R"(","version":1})") +
      "," + projected("skip", "shape", R"({"type":"editor"})");
  // A body material that names a document asks for a full read, one that names an anchor for an
  // excerpt, and one without either for inline text. The history key carries a document id and
  // version, "hist-doc:<id>@1". The last entry names an object that does not exist, which does no
  // harm because its include is false.
  std::string materials = material("card", "body", R"({"document_id":")" + edited_ + R"("})") + "," +
                          material("frag", "body", R"({"anchor_id":")" + anchor_ + R"("})") + "," +
                          material("note", "body", "") + "," + material("edge", "body", "") + "," +
                          material("disc", "history", "", "hist-doc:" + doc_ + "@1") + "," +
                          material("nowhere", "body", "", "k", "false");
  json::Value context =
      created(projection(ws_, objects, materials, R"(,"write_scope":{"allow_create":true,"object_ids":["note"]})"));
  const json::Array& scene_objects = member(last_scene(context), "objects").as_array();
  // One line for each object, in order, so a missing, extra or reordered object shows in a single
  // comparison.
  std::vector<std::string> summary;
  for (const json::Value& o : scene_objects) {
    summary.push_back(member(o, "id").as_string() + " " + member(o, "kind").as_string() + " " +
                      member(o, "read_scope").as_string() + " " + member(o, "label").as_string() + " [" +
                      member(o, "text").as_string() + "]");
  }
  // "note" alone keeps its text, since it is inline. The edge changes from link to connector and
  // takes its label "supports" from the link, where the others use their title. "disc" stays a
  // reference because its material belongs to the history group.
  EXPECT_EQ(summary,
            (std::vector<std::string>{"card document full T card []", "frag fragment excerpt T frag []",
                                      "note idea inline T note [text note]", "edge connector reference supports []",
                                      "disc discussion reference T disc []"}));
  // The layout was sent as whole numbers and comes back as floating point, so 1 is written as 1.0.
  EXPECT_EQ(json::to_json_text(member(scene_objects[0], "bounds")), R"({"height":4.0,"width":3.0,"x":1.0,"y":2.0})");
  EXPECT_EQ(member(scene_objects[0], "rotation"), json::Value(0.5));
  // The projection gave p1 and p2; a scene object has one parent and gets the first.
  EXPECT_EQ(member(scene_objects[0], "parent_id").as_string(), "p1");
  // The ends of the link become the source and target of the connector, still as instance ids.
  EXPECT_EQ(member(scene_objects[3], "source_id").as_string(), "card");
  EXPECT_EQ(member(scene_objects[3], "target_id").as_string(), "frag");
  EXPECT_EQ(member(member(last_scene(context), "relations").as_array().at(0), "id").as_string(), relation_);
  // A default json::Value is null, the same as the viewport that was sent.
  EXPECT_EQ(member(last_scene(context), "viewport"), json::Value());
  // The anchor listed, the frozen history source, then the card read in full; the excerpt
  // repeats the anchor's source.
  EXPECT_EQ(json::to_json_text(member(context, "anchor_ids")), json_list_of(anchor_));
  EXPECT_EQ(sources_of(context), (std::vector<std::string>{"1 " + doc_ + " v1 " + anchor_, "2 " + doc_ + " v1 -",
                                                           "3 " + edited_ + " v2 -"}));
  // The metadata of the discussion names an earlier context, but the projection reads the
  // discussion as a reference and lists its history as a material, so nothing is inherited.
  EXPECT_EQ(member(context, "inherited_context_ids"), json::Value(json::Array{}));
}

// The request is valid and passes the checks, so the failure comes from the insert itself.
TEST_F(SceneContextRoutes, AFailedInsertStoresNothing) {
  // RAISE(ABORT) makes SQLite fail the insert and undo it. The trigger is in this test's database.
  run_sql("CREATE TRIGGER refuse_contexts BEFORE INSERT ON contexts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto reply = post(scene(object("a", R"(,"read_scope":"full","document_id":")" + doc_ + "\"")));
  EXPECT_EQ(reply.status, 500);
  // The reply is the general 500 text. The word "refused" from the trigger must not reach the
  // client.
  EXPECT_EQ(reply.body, error_body("internal_error", "服务内部操作失败，详情见服务日志"));
  EXPECT_EQ(stored_contexts(), "0");
}

}  // namespace
}  // namespace qw::api::test
