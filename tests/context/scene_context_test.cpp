/*
 * Sends numbers such as NaN and infinity straight to create_scene_context_blocking and checks
 * which message wins. The create helper supplies a request that is otherwise valid for the stored
 * canvas, so a failure comes from the numbers under test. The last test steps then show that
 * negative zero is accepted and that a valid scene is stored.
 */
#include "context/scene_context.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "context_store_fixture.h"

namespace qw::context {
namespace {

using testing::expect_error;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Numbers JSON cannot carry reach the checks only from inside the program.
class SceneContextNumbers : public testing::ContextStoreTest {
 protected:
  void SetUp() override {
    ContextStoreTest::SetUp();
    add_canvas("cv", "w", 3);
  }

  // Taken by value, so the same input can be altered and sent again after the move below.
  std::expected<records::Context, error::ApiError> create(records::SceneContextInput input) {
    input.question = "q";
    input.canvas_id = "cv";
    // Must equal the revision SetUp gave the canvas.
    input.expected_revision = 3;
    const PromptTable prompts = {{"discussion", "P"}};
    return locked([&](db::Connection& c) {
      return create_scene_context_blocking(c, prompts, "w", records::SceneRequest(std::move(input)));
    });
  }

  static records::SceneObject idea(double rotation, std::optional<records::Bounds> bounds = std::nullopt) {
    records::SceneObject object;
    object.id = "o";
    object.kind = records::SceneObjectKind::idea;
    object.rotation = rotation;
    object.bounds = bounds;
    object.document_id = "nope";  // checked after bounds and rotation
    return object;
  }
};

TEST_F(SceneContextNumbers, RotationsAndRectanglesMustBeFinite) {
  const std::string kBounds = "画布位置需要有限数值，尺寸应为非负数";
  const std::string kRotation = "旋转角度需要有限数值";
  struct Case {
    const char* name;
    records::SceneObject object;
    std::optional<records::Bounds> write_bounds;
    std::string message;
  };
  // The objects name a document that does not exist, so getting the number's message proves that
  // numbers are checked first. The fourth case breaks both bounds and rotation, and the bounds
  // message wins.
  const Case kCases[] = {
      {"infinite rotation before the document", idea(kInf), std::nullopt, kRotation},
      {"NaN rotation", idea(kNaN), std::nullopt, kRotation},
      {"negative infinite rotation", idea(-kInf), std::nullopt, kRotation},
      {"NaN bounds before the rotation", idea(kInf, records::Bounds{kNaN, 0, 1, 1}), std::nullopt, kBounds},
      {"infinite height", idea(0, records::Bounds{0, 0, 1, kInf}), std::nullopt, kBounds},
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    records::SceneContextInput input;
    input.objects = {c.object};
    auto created = create(input);
    ASSERT_FALSE(created);
    expect_error(created.error(), 422, "invalid_input", c.message);
  }

  records::SceneContextInput input;
  input.objects = {idea(0.5, records::Bounds{0, 0, -0.0, 0})};
  // This object must pass its checks, so the missing document is dropped; that leaves the write
  // rectangle as the only thing to refuse.
  input.objects[0].document_id.reset();
  // The write scope's rectangle follows the same rule and gives the same message as an object's.
  input.write_scope.bounds = records::Bounds{0, kInf, 1, 1};
  auto created = create(input);
  ASSERT_FALSE(created);
  expect_error(created.error(), 422, "invalid_input", kBounds);
  // Negative zero equals zero, so it is no negative size.
  input.write_scope.bounds = records::Bounds{0, 0, -0.0, -0.0};
  created = create(input);
  ASSERT_TRUE(created) << created.error().message;
  // Six attempts failed before this one in the same store, so a count of 1 also shows that they
  // left no row behind.
  EXPECT_EQ(rows("SELECT count(*) FROM contexts"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace qw::context
