/*
 * Feeds check_canvas_bounds a table of rectangles and checks which pass and that a refusal carries
 * the shared 422 error.
 */
#include "context/canvas_bounds.h"

#include <gtest/gtest.h>

#include <limits>

namespace qw::context {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Only the sizes must not be negative; x and y may be. Negative zero passes because -0.0 compares
// equal to 0, while the smallest negative denormal is already refused. NaN needs its own cases
// since every ordered comparison with it is false, so a test for "less than zero" alone would let
// it through.
TEST(CheckCanvasBounds, FiniteAndNotNegative) {
  struct Case {
    const char* name;
    records::Bounds bounds;
    bool passes;
  };
  const Case kCases[] = {
      {"ordinary", {-5, 7.5, 10, 20}, true},
      {"empty rectangle", {0, 0, 0, 0}, true},
      {"negative zero sizes", {0, 0, -0.0, -0.0}, true},
      {"largest finite", {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 1, 1}, true},
      {"negative width", {0, 0, -1, 1}, false},
      {"smallest negative height", {0, 0, 1, -std::numeric_limits<double>::denorm_min()}, false},
      {"infinite x", {kInf, 0, 1, 1}, false},
      {"negative infinite y", {0, -kInf, 1, 1}, false},
      {"infinite width", {0, 0, kInf, 1}, false},
      {"NaN x", {kNaN, 0, 1, 1}, false},
      {"NaN height", {0, 0, 1, kNaN}, false},
  };
  ASSERT_GT(std::size(kCases), 0u);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto checked = check_canvas_bounds(c.bounds);
    EXPECT_EQ(checked.has_value(), c.passes);
    if (!checked) {
      EXPECT_EQ(checked.error().status, 422);
      EXPECT_EQ(checked.error().code, "invalid_input");
      EXPECT_EQ(checked.error().message, "画布位置需要有限数值，尺寸应为非负数");
    }
  }
}

}  // namespace
}  // namespace qw::context
