/*
 * Tests attach_visual_inputs, which adds the images asked for in one turn to a context's visuals.
 * Each test starts from the same store of assets and the same context, with two scenes and one
 * visual already present. The call runs inside the store's lock and changes context_ in place, so
 * a test reads the outcome from context_.visuals and the refusal, if there is one, from the
 * returned error.
 */
#include "context/visual_inputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context_store_fixture.h"

namespace qw::context {
namespace {

using testing::expect_error;

constexpr std::string_view kOutsideScene = "图像范围需要关联本轮选中对象";
constexpr std::string_view kUnsupported = "视觉输入支持 PNG、JPEG、WebP 和 GIF";

records::SceneSnapshot scene_of(std::vector<std::string> ids) {
  records::SceneSnapshot scene;
  scene.canvas_id = "cv";
  for (std::string& id : ids) {
    records::SceneObject object;
    object.id = std::move(id);
    scene.objects.push_back(std::move(object));
  }
  return scene;
}

class AttachVisualInputs : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    // The asset id is the media type without its six characters "image/", so "image/webp" is
    // stored as "webp".
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif"}) {
      add_asset(std::string(type).substr(6), "w", type, "QUJD");
    }
    add_asset("svg", "w", "image/svg+xml", "QUJD");
    add_asset("upper", "w", "image/PNG", "QUJD");
    // This asset has an accepted type but lives in workspace "v", while the context belongs to
    // "w", so only the workspace can be the reason for its refusal.
    add_asset("foreign", "v", "image/png", "QUJD");
    // An earlier scene holds "old"; only the last one counts.
    context_.workspace_id = "w";
    context_.scenes = {scene_of({"old"}), scene_of({"o1", "o2"})};
    context_.visuals = {{"png", {"o1"}}};  // inherited
  }

  std::expected<void, error::ApiError> attach(const std::vector<records::VisualInput>& visuals) {
    return locked([&](db::Connection& c) { return attach_visual_inputs(c, context_, visuals); });
  }

  records::Context context_;
};

TEST_F(AttachVisualInputs, AcceptedImagesAreAppendedOnce) {
  // Two of the six are dropped: the first equals the inherited visual, and the second jpeg repeats
  // one from this same request. The last png stays because its objects differ from the inherited
  // one's, which makes 1 + 4 = 5.
  auto attached = attach({{"png", {"o1"}},
                          {"jpeg", {"o2", "o1"}},
                          {"webp", {"o1"}},
                          {"jpeg", {"o2", "o1"}},
                          {"gif", {"o1", "o2"}},
                          {"png", {"o2"}}});
  ASSERT_TRUE(attached) << attached.error().message;
  EXPECT_EQ(context_.visuals,
            (std::vector<records::VisualInput>{
                {"png", {"o1"}}, {"jpeg", {"o2", "o1"}}, {"webp", {"o1"}}, {"gif", {"o1", "o2"}}, {"png", {"o2"}}}));
  EXPECT_TRUE(attach({}));
  EXPECT_EQ(context_.visuals.size(), 5u);
}

TEST_F(AttachVisualInputs, RefusalsInTheirOrder) {
  struct Case {
    const char* name;
    records::VisualInput visual;
    std::uint16_t status;
    std::string_view message;
  };
  // Some cases break two rules at once to pin the order of the checks: "gone" without objects gets
  // the scene message instead of 404, and "svg" with object "x" gets it instead of the type
  // message.
  const Case kCases[] = {
      {"no objects, asset missing", {"gone", {}}, 422, kOutsideScene},
      {"an object of an earlier scene only", {"png", {"o1", "old"}}, 422, kOutsideScene},
      {"an object outside the scene, wrong type", {"svg", {"x"}}, 422, kOutsideScene},
      {"missing asset", {"gone", {"o1"}}, 404, "未找到记录"},
      {"asset of another workspace", {"foreign", {"o1"}}, 404, "未找到记录"},
      {"another image type", {"svg", {"o1"}}, 422, kUnsupported},
      {"media types compare exactly", {"upper", {"o1"}}, 422, kUnsupported},
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto attached = attach({{"jpeg", {"o1"}}, c.visual, {"gif", {"o1"}}});
    ASSERT_FALSE(attached);
    expect_error(attached.error(), c.status, c.status == 404 ? "not_found" : "invalid_input", c.message);
    // Back to the inherited visual alone, so that nothing an earlier case may have appended
    // reaches the next one.
    context_.visuals.resize(1);
  }
}

TEST_F(AttachVisualInputs, AContextWithoutScenesTakesNoVisuals) {
  // This pair equals the inherited visual and its asset exists, yet without a last scene no object
  // can belong to it.
  context_.scenes.clear();
  auto attached = attach({{"png", {"o1"}}});
  ASSERT_FALSE(attached);
  expect_error(attached.error(), 422, "invalid_input", kOutsideScene);
}

}  // namespace
}  // namespace qw::context
