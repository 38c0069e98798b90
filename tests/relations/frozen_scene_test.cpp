/*
 * Checks how an object is found in the frozen scenes of a context and turned into a research
 * endpoint. The lookup goes through the scenes of one canvas and lets the last scene that holds
 * the object win. Resolution takes the canvas from the context's last scene, looks the object up
 * there and then chooses between anchor, document and canvas object. All records are built in
 * memory by the helpers below.
 */
#include "relations/frozen_scene.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qw::relations {
namespace {

using records::Context;
using records::ResearchAnchor;
using records::ResearchCanvasObject;
using records::ResearchDocument;
using records::ResearchEndpoint;
using records::SceneObject;
using records::SceneObjectKind;
using records::SceneSnapshot;

constexpr std::string_view kNotInScene = "关系端点未包含在指定的冻结场景中";

// Without the last two arguments the object is bound to neither a document nor an anchor.
SceneObject object(std::string id, SceneObjectKind kind, std::optional<std::string> document_id = std::nullopt,
                   std::optional<std::string> anchor_id = std::nullopt) {
  SceneObject o;
  o.id = std::move(id);
  o.kind = kind;
  o.document_id = std::move(document_id);
  o.anchor_id = std::move(anchor_id);
  return o;
}

SceneSnapshot scene(std::string canvas_id, std::int64_t revision, std::vector<SceneObject> objects) {
  SceneSnapshot s;
  s.canvas_id = std::move(canvas_id);
  s.revision = revision;
  s.objects = std::move(objects);
  return s;
}

// Besides status, code and message this requires empty details, so a refusal that starts to carry
// details fails these tests.
void expect_invalid(const error::ApiError& error, std::string_view message) {
  EXPECT_EQ(error.status, 422);
  EXPECT_EQ(error.code, "invalid_input");
  EXPECT_EQ(error.message, message);
  EXPECT_TRUE(error.details.is_null());
}

TEST(FindFrozenSceneObject, LastSceneOfTheCanvasThatHoldsTheObject) {
  SceneObject first = object("o", SceneObjectKind::idea);
  first.text = "first";
  SceneObject second = object("o", SceneObjectKind::idea);
  second.text = "second";
  SceneObject other_canvas = object("o", SceneObjectKind::idea);
  other_canvas.text = "other canvas";
  SceneObject repeated = object("o", SceneObjectKind::idea);
  repeated.text = "repeated";
  // Scene 2 holds the object twice: the first one counts. Scene 3 is of another canvas, scene 4
  // of the same canvas but without the object.
  const std::vector<SceneSnapshot> scenes = {
      scene("v1", 1, {first}),
      scene("v1", 2, {second, repeated}),
      scene("v2", 3, {other_canvas}),
      scene("v1", 4, {object("p", SceneObjectKind::text)}),
  };
  // Revision 4 is the last scene of v1 but lacks "o", so the search falls back to revision 2 and
  // takes "second", not "repeated". Revision 1 is older and does not count.
  auto found = find_frozen_scene_object(scenes, "v1", "o");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->scene.revision, 2);
  EXPECT_EQ(found->object.text, "second");
  // Equal addresses show that the result refers into `scenes` and holds no copy, so the scenes
  // must outlive it.
  EXPECT_EQ(&found->object, &scenes[1].objects[0]);

  auto on_other = find_frozen_scene_object(scenes, "v2", "o");
  ASSERT_TRUE(on_other);
  EXPECT_EQ(on_other->object.text, "other canvas");

  // An unknown object, an unknown canvas and a canvas id in the wrong case all give the same
  // refusal; ids are compared exactly.
  for (auto [canvas, instance] : {std::pair{"v1", "q"}, {"v3", "o"}, {"V1", "o"}}) {
    SCOPED_TRACE(std::string(canvas) + "/" + instance);
    auto missing = find_frozen_scene_object(scenes, canvas, instance);
    ASSERT_FALSE(missing);
    expect_invalid(missing.error(), kNotInScene);
  }
  // An empty scene list is an ordinary miss for the lookup, unlike in the resolution below, which
  // has its own message for it.
  auto none = find_frozen_scene_object({}, "v1", "o");
  ASSERT_FALSE(none);
  expect_invalid(none.error(), kNotInScene);
}

TEST(FreeIdea, Kinds) {
  using K = SceneObjectKind;
  // Only these kinds can stand as an endpoint on their own; the kinds in `bound` need an anchor or
  // a document to be referred to.
  const K free[] = {K::idea, K::text, K::shape};
  const K bound[] = {K::document, K::fragment, K::frame, K::group, K::drawing, K::connector, K::discussion, K::image};
  for (K kind : free) EXPECT_TRUE(is_free_idea(kind));
  for (K kind : bound) EXPECT_FALSE(is_free_idea(kind));
  // The stricter test wants a free kind and neither a document nor an anchor: a shape passes, an
  // idea with either link fails, and a frame fails by its kind alone.
  EXPECT_TRUE(is_unlinked_free_idea(object("o", K::shape)));
  EXPECT_FALSE(is_unlinked_free_idea(object("o", K::idea, "d")));
  EXPECT_FALSE(is_unlinked_free_idea(object("o", K::idea, std::nullopt, "a")));
  EXPECT_FALSE(is_unlinked_free_idea(object("o", K::frame)));
}

struct ResolveCase {
  std::string name;
  SceneObject object;
  std::optional<ResearchEndpoint> want;  // none: the failure below
  std::string_view failure;
};

TEST(ResolveSceneObjectEndpoint, EachObject) {
  using K = SceneObjectKind;
  // The choice runs in a fixed order: anchor, then document, then a free kind as canvas object,
  // else a failure. The fragment with both "d" and "a" therefore gives anchor "a".
  const ResolveCase cases[] = {
      {"anchor wins over document", object("o", K::fragment, "d", "a"), ResearchAnchor{"a"}, {}},
      {"document card", object("o", K::document, "d"), ResearchDocument{"d"}, {}},
      // A free idea that carries a document still resolves to the document.
      {"idea with document", object("o", K::idea, "d"), ResearchDocument{"d"}, {}},
      {"idea", object("o", K::idea), ResearchCanvasObject{"ctx", "v1", "o"}, {}},
      {"text", object("o", K::text), ResearchCanvasObject{"ctx", "v1", "o"}, {}},
      {"shape", object("o", K::shape), ResearchCanvasObject{"ctx", "v1", "o"}, {}},
      {"frame", object("o", K::frame), std::nullopt, "该画布对象尚无可引用的研究内容"},
      {"image", object("o", K::image), std::nullopt, "该画布对象尚无可引用的研究内容"},
      {"connector", object("o", K::connector), std::nullopt, "该画布对象尚无可引用的研究内容"},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Context context;
    context.id = "ctx";
    // "x" stands before the object under test, so taking the first object instead of matching the
    // id would fail. The expected canvas endpoint names the context, canvas and object; revision 7
    // is no part of it.
    context.scenes = {scene("v1", 7, {object("x", K::idea), c.object})};
    auto resolved = resolve_scene_object_endpoint(context, "o");
    if (c.want) {
      ASSERT_TRUE(resolved) << resolved.error().message;
      EXPECT_EQ(*resolved, *c.want);
    } else {
      ASSERT_FALSE(resolved);
      expect_invalid(resolved.error(), c.failure);
    }
  }
}

TEST(ResolveSceneObjectEndpoint, OnlyTheLastScenesCanvas) {
  Context context;
  context.id = "ctx";
  // Scene A of canvas 1 holds o, scene B of canvas 1 does not: o comes from scene A.
  context.scenes = {scene("v1", 1, {object("o", SceneObjectKind::idea)}), scene("v1", 2, {})};
  // The last scene only fixes the canvas, v1; being empty, it does not end the search.
  auto resolved = resolve_scene_object_endpoint(context, "o");
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, ResearchEndpoint(ResearchCanvasObject{"ctx", "v1", "o"}));

  // With a last scene of canvas 2, o of canvas 1 is out of reach.
  context.scenes.push_back(scene("v2", 3, {object("p", SceneObjectKind::idea)}));
  // The v1 scenes are still in the context, but the lookup now asks for v2, which holds only "p".
  auto unreachable = resolve_scene_object_endpoint(context, "o");
  ASSERT_FALSE(unreachable);
  expect_invalid(unreachable.error(), kNotInScene);
}

TEST(ResolveSceneObjectEndpoint, ContextWithoutScenes) {
  Context context;
  context.id = "ctx";
  // There is no last scene to take a canvas from, so this fails before any lookup and with a
  // different message.
  auto resolved = resolve_scene_object_endpoint(context, "o");
  ASSERT_FALSE(resolved);
  expect_invalid(resolved.error(), "关系端点缺少场景");
}

}  // namespace
}  // namespace qw::relations
