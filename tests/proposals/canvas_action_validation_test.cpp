/*
 * Tests the path of canvas actions from validation to ids and relation ends. Actions are written
 * as JSON, parsed, and validated against one shared context whose objects differ in anchor,
 * document and write scope, each row expecting "OK" or an exact error. Separate tests cover the
 * bounds check with values JSON can't carry, the id map that survives an edit of the actions, and
 * the resolving of endpoints to stored references. Validation decides whether an endpoint belongs
 * to the materials; resolving takes a document id as it stands.
 */
#include "proposals/canvas_action_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "json/convert.h"
#include "proposals/canvas_id_map.h"

namespace qw::proposals {
namespace {

using namespace records;

// Either id may be absent: the anchor, the document or both decide what a relation to this object
// resolves to.
SceneObject object(std::string id, std::optional<std::string> document, std::optional<std::string> anchor,
                   SceneObjectKind kind = SceneObjectKind::document) {
  SceneObject o;
  o.id = std::move(id);
  o.kind = kind;
  o.document_id = std::move(document);
  o.anchor_id = std::move(anchor);
  return o;
}

ContextSource source(std::uint64_t number, std::string document, std::optional<std::string> anchor) {
  ContextSource s;
  s.number = number;
  s.document_id = std::move(document);
  s.anchor_id = std::move(anchor);
  return s;
}

// Sources 1 (d1, anchor a1), 2 (d2), 3 (d1, anchor a1b), 4 (d2, anchor a4). The scene: o4 outside
// the write scope carries a1 and stands before o1 inside it; o5 carries an anchor no source has;
// o6 carries a4 on another document than the source's; o7 carries a1b on d1; o3 is a free idea.
Context fixture() {
  Context c;
  c.id = "ctx";
  // Sources 1 and 3 share d1, so rewriting a1 and a1b in one proposal means two rewrites of one
  // document, which is refused. Source 4 names d2 while object o6 names d1 for the same anchor, so
  // a rewrite of a4 fails too.
  c.sources = {source(1, "d1", "a1"), source(2, "d2", std::nullopt), source(3, "d1", "a1b"), source(4, "d2", "a4")};
  SceneSnapshot s;
  s.canvas_id = "canvas";
  s.revision = 3;
  // The order matters for o4 and o1: a rewrite of a1 meets o4 first, which is not writable, and
  // must go on to o1. Document d9 stands on o5 and in no source, yet a relation may end there, so
  // documents of scene objects count as materials.
  s.objects = {object("o4", "d1", "a1"),          object("o1", "d1", "a1"), object("o2", "d2", std::nullopt),
               object("o3", std::nullopt, std::nullopt, SceneObjectKind::idea), object("o5", "d9", "a3"),
               object("o6", "d1", "a4"),          object("o7", "d1", "a1b"), object("o8", std::nullopt, "a8")};
  s.write_scope.allow_create = true;
  // o4 and o8 are left out. Anchor a8 is on o8 alone, so its rewrite is out of scope. A new
  // document may still name o4 as a source object, since that needs the object to be in the scene
  // and not in the write scope.
  s.write_scope.object_ids = {"o1", "o2", "o3", "o5", "o6", "o7"};
  // Writable x and y run from 0 to 100, both ends included. A box at 50 with width 50.5 ends at
  // 100.5 and is refused; one at 100 with size 0 passes.
  s.write_scope.bounds = Bounds{0, 0, 100, 100};
  // The empty scene in front allows nothing, so a check that took the first scene instead of the
  // last would fail the rows that expect "OK".
  c.scenes = {SceneSnapshot{}, s};
  return c;
}

// Bad JSON is reported here and gives an empty list, so a typing slip in a row shows up as a parse
// failure before the verdict is compared.
std::vector<CanvasAction> actions_from(std::string_view json_text) {
  auto actions = json::from_json_text<std::vector<CanvasAction>>(json_text);
  EXPECT_TRUE(actions.has_value()) << json_text << ": " << actions.error().text();
  return actions ? *actions : std::vector<CanvasAction>{};
}

// extra is pasted after the bounds and must bring its own leading comma, as in
// ,"source_numbers":[9]. key goes in without escaping, so it must be plain text. The default
// bounds, 10 to 15 on both axes, lie inside the fixture's region.
std::string doc(std::string_view key, std::string_view extra = "", std::string_view bounds = "[10,10,5,5]") {
  return R"({"type":"create_document","key":")" + std::string(key) + R"(","title":"t","text":"x","kind":"note","bounds":)" +
         std::string(bounds) + std::string(extra) + "}";
}
// source and target are whole JSON objects such as kD2, not ids, and extra again starts with a
// comma.
std::string rel(std::string_view key, std::string_view source, std::string_view target, std::string_view extra = "") {
  return R"({"type":"create_relation","key":")" + std::string(key) + R"(","source":)" + std::string(source) +
         R"(,"target":)" + std::string(target) + R"(,"label":"l")" + std::string(extra) + "}";
}
// The default box runs from 1 to 2 on both axes, inside the region, so a refusal of it comes from
// the object and not from the place.
std::string move(std::string_view id, std::string_view bounds = "[1,1,1,1]") {
  return R"({"type":"move_object","object_id":")" + std::string(id) + R"(","bounds":)" + std::string(bounds) + "}";
}
// Version 1 is accepted for a1; a row passes 0 to show that the version must be a real one.
std::string rewrite(std::string_view anchor, int version = 1) {
  return R"({"type":"replace_excerpt","anchor_id":")" + std::string(anchor) + R"(","expected_version":)" +
         std::to_string(version) + R"(,"replacement":"r"})";
}

constexpr std::string_view kD2 = R"({"type":"document","id":"d2"})";
constexpr std::string_view kA1 = R"({"type":"anchor","id":"a1"})";

struct Case {
  std::string name;
  std::string actions;  // a JSON array of actions
  std::string want;     // "OK" or the message
  // Runs on the fresh fixture before validation; rows without it use the fixture as it is.
  std::function<void(Context&)> change = nullptr;
};

// Joins status, code and message into one string, so a row compares all three at once.
std::string verdict(const Context& context, const std::vector<CanvasAction>& actions) {
  auto result = validate_canvas_actions(context, actions);
  if (result) return "OK";
  return std::to_string(result.error().status) + " " + std::string(result.error().code) + " " + result.error().message;
}

TEST(ValidateCanvasActions, OneRowPerRule) {
  // These edits touch the last scene, the one validation reads; no_scene removes the earlier scene
  // as well.
  auto no_scene = [](Context& c) { c.scenes.clear(); };
  auto no_create = [](Context& c) { c.scenes.back().write_scope.allow_create = false; };
  auto no_region = [](Context& c) { c.scenes.back().write_scope.bounds.reset(); };
  const std::string bad = "422 invalid_input ";
  // Many rows carry two faults and expect the message of the check that runs first: an empty key
  // without creation right reports the missing right, and a width of 101 with unknown source 9
  // reports the region. Relation ends are checked after all actions, so a relation may point to a
  // document created later in the list, and a bad move behind a bad relation end is what gets
  // reported. Keys are shared between documents and relations, but a created end must name a
  // document.
  const Case cases[] = {
      {"no actions before no scene", "[]", bad + "画布提案没有操作", no_scene},
      {"no scene", "[" + move("o1") + "]", bad + "提案缺少目标场景", no_scene},
      {"the last scene is the target", "[" + move("o1") + "]", "OK"},
      {"creation not allowed comes before the key", "[" + doc("") + "]", bad + "本次阅读范围未允许创建画布对象", no_create},
      {"empty key", "[" + doc("") + "]", bad + "候选对象 key 需要唯一、非空且不含冒号"},
      {"key with a colon", "[" + doc("a:b") + "]", bad + "候选对象 key 需要唯一、非空且不含冒号"},
      {"key of one space", "[" + doc(" ") + "]", "OK"},
      {"document key repeated", "[" + doc("k") + "," + doc("k") + "]", bad + "候选对象 key 需要唯一、非空且不含冒号"},
      {"relation key taken by a document", "[" + doc("k") + "," + rel("k", kD2, kD2) + "]", bad + "候选关系需要创建权限和唯一 key"},
      {"document key taken by a relation", "[" + rel("k", kD2, kD2) + "," + doc("k") + "]",
       bad + "候选对象 key 需要唯一、非空且不含冒号"},
      {"blank title", R"([{"type":"create_document","key":"k","title":" \u3000","text":"","kind":"note","bounds":[0,0,1,1]}])",
       bad + "候选文稿需要标题，类型为 note 或 discussion"},
      {"kind pdf", R"([{"type":"create_document","key":"k","title":"t","text":"","kind":"pdf","bounds":[0,0,1,1]}])",
       bad + "候选文稿需要标题，类型为 note 或 discussion"},
      {"kind discussion", R"([{"type":"create_document","key":"k","title":"t","text":"","kind":"discussion","bounds":[0,0,1,1]}])",
       "OK"},
      {"title before bounds", R"([{"type":"create_document","key":"k","title":"","text":"","kind":"note","bounds":[0,0,-1,1]}])",
       bad + "候选文稿需要标题，类型为 note 或 discussion"},
      {"negative width without a region", "[" + doc("k", "", "[0,0,-1,1]") + "]", bad + "画布位置需要有限数值，尺寸应为非负数",
       no_region},
      {"far away without a region", "[" + doc("k", "", "[-5000,9000,1,1]") + "]", "OK", no_region},
      {"on the region's edges", "[" + doc("k", "", "[0,0,100,100]") + "]", "OK"},
      {"zero and negative-zero sizes", "[" + doc("k", "", "[100,100,0,-0.0]") + "]", "OK"},
      {"past the right edge", "[" + doc("k", "", "[50,0,50.5,1]") + "]", bad + "候选对象超出用户允许写入的区域"},
      {"left of the region", "[" + doc("k", "", "[-0.5,0,1,1]") + "]", bad + "候选对象超出用户允许写入的区域"},
      {"bounds before source numbers", "[" + doc("k", R"(,"source_numbers":[9])", "[0,0,101,1]") + "]",
       bad + "候选对象超出用户允许写入的区域"},
      {"unknown source number", "[" + doc("k", R"(,"source_numbers":[1,5])") + "]", bad + "操作引用了上下文中不存在的来源编号"},
      {"known source numbers", "[" + doc("k", R"(,"source_numbers":[4,1])") + "]", "OK"},
      {"source numbers before source objects", "[" + doc("k", R"(,"source_numbers":[9],"source_object_ids":["zz"])") + "]",
       bad + "操作引用了上下文中不存在的来源编号"},
      {"source object outside the scene", "[" + doc("k", R"(,"source_object_ids":["o1","zz"])") + "]",
       bad + "候选内容引用了场景之外的对象"},
      {"source object outside the write scope", "[" + doc("k", R"(,"source_object_ids":["o4"])") + "]", "OK"},
      {"move outside the write scope", "[" + move("o4") + "]", bad + "移动对象超出写入范围或包含重复操作"},
      {"moved twice", "[" + move("o1") + "," + move("o1") + "]", bad + "移动对象超出写入范围或包含重复操作"},
      {"move out of the region", "[" + move("o1", "[99,99,2,1]") + "]", bad + "候选对象超出用户允许写入的区域"},
      {"rewrite passes over the anchor's object outside the scope", "[" + rewrite("a1") + "]", "OK"},
      {"rewrite of an anchor on no writable object", "[" + rewrite("a8") + "]", bad + "改写锚点超出写入范围"},
      {"rewrite of an anchor no source has", "[" + rewrite("a3") + "]", bad + "改写锚点未包含在阅读材料中"},
      {"rewrite with version 0", "[" + rewrite("a1", 0) + "]", bad + "同一提案中的文稿改写需要单一、明确的版本与范围"},
      {"rewrite of another document than the source's", "[" + rewrite("a4") + "]",
       bad + "同一提案中的文稿改写需要单一、明确的版本与范围"},
      {"two rewrites of one document", "[" + rewrite("a1") + "," + rewrite("a1b") + "]",
       bad + "同一提案中的文稿改写需要单一、明确的版本与范围"},
      {"relation without creation right", "[" + rel("r", kD2, kD2) + "]", bad + "候选关系需要创建权限和唯一 key", no_create},
      {"relation key with a colon", "[" + rel("r:1", kD2, kD2) + "]", bad + "候选关系需要创建权限和唯一 key"},
      {"relation source number", "[" + rel("r", kD2, kD2, R"(,"source_numbers":[0])") + "]",
       bad + "操作引用了上下文中不存在的来源编号"},
      {"relation ends from materials", "[" + rel("r", R"({"type":"document","id":"d9"})", kA1) + "]", "OK"},
      {"relation to a document created later", "[" + rel("r", R"({"type":"created","key":"k"})", kD2) + "," + doc("k") + "]",
       "OK"},
      {"relation to a key no document has", "[" + rel("r", R"({"type":"created","key":"r"})", kD2) + "]",
       bad + "候选关系两端需要来自已选材料或本次新建文稿"},
      {"relation to an unknown document", "[" + rel("r", kD2, R"({"type":"document","id":"zz"})") + "]",
       bad + "候选关系两端需要来自已选材料或本次新建文稿"},
      {"relation to an unknown anchor", "[" + rel("r", R"({"type":"anchor","id":"zz"})", kD2) + "]",
       bad + "候选关系两端需要来自已选材料或本次新建文稿"},
      {"relation to a free idea", "[" + rel("r", R"({"type":"scene","object_id":"o3"})", kD2) + "]", "OK"},
      {"source end before target end", "[" + rel("r", R"({"type":"anchor","id":"zz"})", R"({"type":"scene","object_id":"zz"})") + "]",
       bad + "候选关系两端需要来自已选材料或本次新建文稿"},
      {"scene end missing", "[" + rel("r", R"({"type":"scene","object_id":"zz"})", R"({"type":"anchor","id":"zz"})") + "]",
       bad + "关系端点未包含在指定的冻结场景中"},
      {"every action before any relation end", "[" + rel("r", R"({"type":"anchor","id":"zz"})", kD2) + "," + move("o4") + "]",
       bad + "移动对象超出写入范围或包含重复操作"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Context context = fixture();
    // An empty std::function throws when called, so rows without a change must skip it.
    if (c.change) c.change(context);
    EXPECT_EQ(verdict(context, actions_from(c.actions)), c.want);
  }
}

// Infinity and NaN have no JSON form, so these bounds are built directly instead of through the
// action helpers.
TEST(CheckBoundsInWriteScope, NonFiniteAndEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Has no region, so the number check is the one that can refuse here.
  WriteScope open;
  WriteScope region;
  // Starts at -10 with size 20, so the far edge is at 10 on both axes.
  region.bounds = Bounds{-10, -10, 20, 20};
  // Puts a bad number in each of the four fields in turn; the last box is finite but has a
  // slightly negative height.
  for (const Bounds& b : {Bounds{nan, 0, 1, 1}, Bounds{0, inf, 1, 1}, Bounds{0, 0, -inf, 1}, Bounds{0, 0, 1, nan},
                          Bounds{0, 0, 1, -0.001}}) {
    auto result = check_bounds_in_write_scope(open, b);
    // Must be an assertion, since reading error() of a successful result is undefined.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "画布位置需要有限数值，尺寸应为非负数");
  }
  EXPECT_TRUE(check_bounds_in_write_scope(region, Bounds{-10, -10, 20, 20}).has_value());
  // A box without size on the far corner still lies inside: 10 + 0 is not past 10.
  EXPECT_TRUE(check_bounds_in_write_scope(region, Bounds{10, 10, 0, 0}).has_value());
  // Ends at 10.000001, so the far edge is compared without tolerance.
  EXPECT_EQ(check_bounds_in_write_scope(region, Bounds{-10, -10, 20, 20.000001}).error().message,
            "候选对象超出用户允许写入的区域");
  EXPECT_EQ(check_bounds_in_write_scope(region, Bounds{-10.5, 0, 1, 1}).error().message, "候选对象超出用户允许写入的区域");
}

TEST(BuildIdMap, KeepsRemainingNamesAndDropsTheRest) {
  // There is no earlier map, so all ids are new. The document gives "k" and "k:object", the
  // relation gives "r" and the move gives no name: three entries.
  auto first = build_id_map(actions_from("[" + doc("k") + "," + move("o1") + "," + rel("r", kD2, kD2) + "]"), {});
  ASSERT_EQ(first.size(), 3u);
  // Comes before the lookups with [], which would insert a missing name with an empty id.
  EXPECT_TRUE(first.contains("k") && first.contains("k:object") && first.contains("r"));
  EXPECT_NE(first["k"], first["k:object"]);
  for (const auto& [name, id] : first) {
    // 36 is the length of a UUID in its text form with hyphens.
    EXPECT_EQ(id.size(), 36u) << name;
  }
  // After an edit: k stays, r becomes r2, a new document n comes.
  auto second = build_id_map(actions_from("[" + doc("n") + "," + doc("k") + "," + rel("r2", kD2, kD2) + "]"), first);
  // Two names each for n and k, plus r2, make five; the old r must be gone.
  ASSERT_EQ(second.size(), 5u);
  // The ids must stay the same across an edit, even though k now stands second in the list.
  EXPECT_EQ(second["k"], first["k"]);
  EXPECT_EQ(second["k:object"], first["k:object"]);
  EXPECT_FALSE(second.contains("r"));
  EXPECT_NE(second["r2"], first["r"]);
  EXPECT_TRUE(second.contains("n:object"));
  // Names that no action uses any more are dropped, so a lone move leaves nothing of the earlier
  // map.
  EXPECT_TRUE(build_id_map(actions_from("[" + move("o1") + "]"), first).empty());
}

TEST(ResolveActionEndpoint, EachKind) {
  const Context context = fixture();
  // Holds the document's name without "k:object", so the lookup of that name below fails.
  const IdMap ids{{"k", "new-doc"}};
  // Gives the resolved reference as JSON, or the error's message, so both outcomes compare as
  // text.
  auto resolve = [&](std::string_view endpoint_json) {
    auto endpoint = json::from_json_text<Endpoint>(endpoint_json);
    EXPECT_TRUE(endpoint.has_value());
    auto r = resolve_action_endpoint(*endpoint, ids, context);
    return r ? json::to_json_text(*r) : r.error().message;
  };
  // "zz" is in no source and no scene, yet it comes back unchanged: membership is not checked at
  // this step.
  EXPECT_EQ(resolve(R"({"type":"document","id":"zz"})"), R"({"type":"document","id":"zz"})");
  EXPECT_EQ(resolve(R"({"type":"created","key":"k"})"), R"({"type":"document","id":"new-doc"})");
  EXPECT_EQ(resolve(R"({"type":"created","key":"k:object"})"), "关系引用的候选文稿不存在");
  EXPECT_EQ(resolve(R"({"type":"anchor","id":"a1"})"), R"({"type":"anchor","id":"a1"})");
  // o1 has both a document and an anchor, and the anchor wins; o2 has no anchor and falls back to
  // its document.
  EXPECT_EQ(resolve(R"({"type":"scene","object_id":"o1"})"), R"({"type":"anchor","id":"a1"})");
  EXPECT_EQ(resolve(R"({"type":"scene","object_id":"o2"})"), R"({"type":"document","id":"d2"})");
  // With neither anchor nor document, the reference names the object itself, together with the
  // context and canvas that froze it.
  EXPECT_EQ(resolve(R"({"type":"scene","object_id":"o3"})"),
            R"({"type":"canvas_object","context_id":"ctx","canvas_id":"canvas","instance_id":"o3"})");
  EXPECT_EQ(resolve(R"({"type":"scene","object_id":"zz"})"), "关系端点未包含在指定的冻结场景中");
}

}  // namespace
}  // namespace qw::proposals
