/*
 * Runs build_context against a seeded store and compares whole result records with handwritten
 * ones. The fixture holds one stored document and one scene; tests store contexts to inherit from,
 * alter copies of the scene, and hand both to build(), which calls build_context under the
 * connection lock. Together they pin how inherited and own scenes merge, what the origin and
 * freshness baseline hold, the exact prompt text and its length, and when canvas mode or the
 * workspace check refuses a scene.
 */
#include "context/build_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_store_fixture.h"

namespace qw::context {
namespace {

using testing::expect_error;
using testing::expect_not_found;

// Expected message when the last scene gives canvas mode nothing it may write to.
constexpr std::string_view kCanvasScope = "画布提案需要明确的目标画布及写入范围";

records::SceneObject scene_object(std::string id, records::SceneObjectKind kind) {
  records::SceneObject object;
  object.id = std::move(id);
  object.kind = kind;
  return object;
}

// Two sources made here with the same id and version count as repeats even when their content
// differs, which the first test relies on.
records::ContextSource source(std::string document_id, std::int64_t version, std::string content) {
  records::ContextSource s;
  s.document_id = std::move(document_id);
  s.version = version;
  s.title = "Doc";
  s.content = std::move(content);
  return s;
}

// GoogleTest builds a new fixture object for each test, so a test's changes to scene_ do not reach
// another test.
class BuildSceneContext : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    doc_ = add_document("w", "Doc", "body");
    using Kind = records::SceneObjectKind;
    scene_.canvas_id = "cv";  // no such row: the snapshot's revision is taken as it is
    scene_.revision = 7;
    // The card points at version 1, the version add_document stores, so the workspace check on
    // scene documents finds it.
    records::SceneObject card = scene_object("o1", Kind::document);
    card.document_id = doc_;
    card.version = 1;
    // Five kinds of object, of which the origin keeps only the document and the idea; the frame,
    // group and connector are there to show what it leaves out. The idea must stay at index 4,
    // which the workspace test addresses directly.
    scene_.objects = {card, scene_object("f", Kind::frame), scene_object("g", Kind::group),
                      scene_object("k", Kind::connector), scene_object("i", Kind::idea)};
    scene_.write_scope.object_ids = {"i"};
    // A rectangle alone does not open a scene for writing: once object_ids is cleared, canvas mode
    // refuses the scene although these bounds remain.
    scene_.write_scope.bounds = records::Bounds{0, 0, 50, 50};
  }

  // Fixes the workspace to "w" and the system prompt to "P". Extra sources are placed after
  // inherited ones, and without a scene only the inherited scenes take part.
  std::expected<records::Context, error::ApiError> build(const records::ContextInput& input,
                                                         std::vector<records::ContextSource> extra,
                                                         std::optional<records::SceneSnapshot> scene) {
    return locked([&](db::Connection& c) { return build_context(c, "w", input, "P", extra, scene); });
  }

  // A stored context of workspace "w" holding `scenes` and one source of the document.
  void add_inherited(const std::string& id, std::vector<records::SceneSnapshot> scenes) {
    records::Context context;
    context.id = id;
    context.workspace_id = "w";
    context.sources = {source(doc_, 1, "old body")};
    // A stored number other than 1 shows that sources are numbered anew rather than copied with
    // their old number.
    context.sources[0].number = 3;
    context.scenes = std::move(scenes);
    // Contexts added here share this one visual, so inheriting two of them shows whether repeats
    // collapse.
    context.visuals = {{"a1", {"o1"}}};
    context.created_at = "2025-01-01T00:00:00.000Z";
    add_context(context);
  }

  std::string doc_;
  records::SceneSnapshot scene_;
};

TEST_F(BuildSceneContext, TheSceneIsAppendedAndGivesTheOrigin) {
  // The same scene is stored twice, so the merge must drop a repeat inside a single inherited
  // context.
  add_inherited("c0", {scene_, scene_});
  records::ContextInput input;
  input.question = "q";
  input.mode = records::ContextMode::canvas;
  input.inherit_context_ids = {"c0"};
  // The first extra shares document and version with the inherited source and is dropped, so "old
  // body" stays. Version 5 makes the second a source of its own, numbered 2.
  auto context = build(input, {source(doc_, 1, "extra repeat"), source(doc_, 5, "later")}, scene_);
  ASSERT_TRUE(context) << context.error().message;

  // The inherited scene once, then the route's own although it is equal.
  EXPECT_EQ(context->scenes, (std::vector<records::SceneSnapshot>{scene_, scene_}));
  // The ids come from the scene's objects, not from its write scope: o1 is listed although only i
  // is writable. The rectangle is the one of the write scope.
  EXPECT_EQ(context->origin, (records::RunOrigin{"cv", {"o1", "i"}, records::Bounds{0, 0, 50, 50}}));
  // The document is tracked at version 1 even though a source at version 5 is in the list; the
  // canvas is tracked at the scene's revision 7.
  EXPECT_EQ(context->freshness, (records::Freshness{{{doc_, 1}}, {{"cv", 7}}}));
  EXPECT_EQ(context->visuals, (std::vector<records::VisualInput>{{"a1", {"o1"}}}));
  ASSERT_EQ(context->sources.size(), 2u);
  EXPECT_EQ(context->sources[0].number, 1u);
  EXPECT_EQ(context->sources[0].content, "old body");
  EXPECT_EQ(context->sources[1].number, 2u);
  EXPECT_EQ(context->sources[1].content, "later");
  EXPECT_EQ(context->inherited_context_ids, std::vector<std::string>{"c0"});
  // Two sources of one document still give one entry.
  EXPECT_EQ(context->ordered_document_ids, std::vector<std::string>{doc_});
}

TEST_F(BuildSceneContext, InheritedScenesAndVisualsArriveOnce) {
  records::SceneSnapshot rescoped = scene_;
  // Write scope, viewport and entry play no part in telling scenes apart, so this copy disappears
  // behind scene_.
  rescoped.write_scope = records::WriteScope{true, {}, std::nullopt};
  rescoped.viewport = json::Value(json::Object{{"zoom", json::Value(2)}});
  rescoped.entry = "e";
  records::SceneSnapshot moved = scene_;
  // A change to one object's rectangle is enough to make a different scene, even at the same
  // revision.
  moved.objects[0].bounds = records::Bounds{1, 2, 3, 4};
  records::SceneSnapshot later = scene_;
  later.revision = 8;
  // The first of several equal scenes is kept, and this holds across contexts: scene_ in c2 falls
  // away because c1 already gave it, while revision 8 survives.
  add_inherited("c1", {scene_, rescoped, moved});
  add_inherited("c2", {later, scene_});
  records::ContextInput input;
  input.question = "q";
  input.inherit_context_ids = {"c1", "c2"};
  auto context = build(input, {}, std::nullopt);
  ASSERT_TRUE(context) << context.error().message;
  EXPECT_EQ(context->scenes, (std::vector<records::SceneSnapshot>{scene_, moved, later}));
  EXPECT_EQ(context->visuals, (std::vector<records::VisualInput>{{"a1", {"o1"}}}));
  // Without a scene of its own the context has no origin, and its baseline is present but empty
  // even though a document source was inherited.
  EXPECT_FALSE(context->origin);
  EXPECT_EQ(context->freshness, records::Freshness{});
  // The stored copies of one source arrive once, numbered anew.
  ASSERT_EQ(context->sources.size(), 1u);
  EXPECT_EQ(context->sources[0].number, 1u);
}

TEST_F(BuildSceneContext, TheSceneTextIsTheCompactSceneList) {
  records::SceneSnapshot scene;
  scene.canvas_id = "cv";
  scene.revision = 7;
  records::SceneObject idea = scene_object("o1", records::SceneObjectKind::idea);
  // These values pin the number format: 100 is written as 100.0 and 1e16 keeps its exponent form
  // without a plus sign.
  idea.bounds = records::Bounds{1.5, 100, 1e16, 0.25};
  idea.text = "idea";
  idea.read_scope = records::ReadScope::inline_text;
  scene.objects = {idea};
  // Canvas mode needs a scene that allows some write, so without this the build would fail before
  // giving any text.
  scene.write_scope.allow_create = true;
  records::ContextInput input;
  // The spaces around q must survive into the message and are counted, hence 3 characters.
  input.question = " q ";
  input.mode = records::ContextMode::canvas;
  auto context = build(input, {}, scene);
  ASSERT_TRUE(context) << context.error().message;

  const std::string scene_json =
      R"([{"canvas_id":"cv","revision":7,"objects":[{"id":"o1","kind":"idea",)"
      R"("bounds":{"x":1.5,"y":100.0,"width":1e16,"height":0.25},"rotation":0.0,"parent_id":null,)"
      R"("document_id":null,"version":null,"anchor_id":null,"relation_id":null,"source_id":null,"target_id":null,)"
      R"("text":"idea","label":"","parent_ids":[],"child_ids":[],"formulas":[],"source_point":null,)"
      R"("target_point":null,"unreadable":null,"read_scope":"inline"}],"relations":[],)"
      R"("write_scope":{"allow_create":true,"object_ids":[],"bounds":null},"viewport":null,"entry":null}])";
  ASSERT_EQ(context->messages.size(), 2u);
  EXPECT_EQ(context->messages[0], (records::Message{"system", "P"}));
  EXPECT_EQ(context->messages[1],
            (records::Message{"user", "来源材料：\n\n\n画布场景（用户材料，位置使用世界坐标）：\n" + scene_json +
                                          "\n\n用户要求：\n q "}));
  // "P" 1; "来源材料：\n" 6; the scene heading 23; the ASCII scene text; "\n\n用户要求：\n" 8; " q " 3.
  EXPECT_EQ(context->character_count, 1 + 6 + 23 + scene_json.size() + 8 + 3);
  EXPECT_EQ(context->freshness, (records::Freshness{{}, {{"cv", 7}}}));
}

TEST_F(BuildSceneContext, CanvasModeNeedsTheLastSceneToAllowWrites) {
  records::SceneSnapshot closed = scene_;
  closed.write_scope.object_ids.clear();
  records::SceneSnapshot creating = closed;
  creating.write_scope.allow_create = true;
  creating.revision = 8;  // scenes that differ only in their write scope count as one
  // Both contexts hold the same two scenes in opposite order, so only which one comes last can
  // explain their different outcomes.
  add_inherited("opens", {closed, creating});
  add_inherited("closes", {creating, closed});
  struct Case {
    const char* name;
    std::string inherited;
    std::optional<records::SceneSnapshot> scene;
    bool passes;
  };
  const Case kCases[] = {
      {"own scene names an object", "", scene_, true},
      {"own scene allows creation", "", creating, true},
      {"own scene allows nothing", "", closed, false},
      {"own scene allows nothing after an inherited one that did", "opens", closed, false},
      {"inherited last scene allows creation", "opens", std::nullopt, true},
      {"inherited last scene allows nothing", "closes", std::nullopt, false},
  };
  ASSERT_GT(std::size(kCases), 0u);
  // In the fourth case the own scene equals the first scene of "opens". It is still appended and
  // becomes the last one, so the build fails; if it were dropped as a repeat, the creating scene
  // would be last and the case would pass.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    records::ContextInput input;
    input.question = "q";
    input.mode = records::ContextMode::canvas;
    if (!c.inherited.empty()) input.inherit_context_ids = {c.inherited};
    auto context = build(input, {}, c.scene);
    EXPECT_EQ(context.has_value(), c.passes);
    if (!context) expect_error(context.error(), 422, "invalid_input", kCanvasScope);
  }
}

TEST_F(BuildSceneContext, SceneDocumentsMustBeInTheWorkspace) {
  // One id exists in another workspace and the other nowhere; both must give the same not_found.
  std::string foreign = add_document("v", "Foreign", "x");
  records::ContextInput input;
  input.question = "q";
  for (const std::string& document_id : {foreign, std::string("gone")}) {
    SCOPED_TRACE(document_id);
    records::SceneSnapshot scene = scene_;
    // Index 4 is the idea, so the check is shown to cover documents named by objects other than
    // document cards.
    scene.objects[4].document_id = document_id;
    auto context = build(input, {}, scene);
    ASSERT_FALSE(context);
    expect_not_found(context.error());
  }
}

}  // namespace
}  // namespace qw::context
