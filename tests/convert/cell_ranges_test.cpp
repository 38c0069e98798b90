/*
 * Tests holding_ranges, which takes cell ranges and cell positions and answers, for each position,
 * the index of the range that holds it or nothing. Answers stand in the order of the positions, so
 * the tests compare them index by index.
 */
#include "convert/sheets/cell_ranges.h"

#include <gtest/gtest.h>

#include <vector>

namespace qw::convert {
namespace {

constexpr std::optional<std::size_t> kNone;

TEST(HoldingRanges, RangesSideBySideAndOneBelowAnother) {
  // The fields are first row, last row, first column and last column, counted from zero with both
  // ends included.
  const std::vector<CellRange> ranges = {
      {0, 3, 1, 1},      // B1:B4
      {0, 1, 3, 4},      // D1:E2
      {5, 9, 1, 4},      // B6:E10, below both
      {2, 1, 6, 6},      // G3:G2, upside down: holds nothing
      {70000, 70000, 0, 0},
  };
  // Position {4, 1} lies in the one free row between B1:B4, which ends at row 3, and B6:E10, which
  // starts at row 5.
  struct Case {
    CellPosition position;
    std::optional<std::size_t> range;
  };
  // Given out of row order, so that the answers must come back in the order asked.
  const Case cases[] = {
      {{9, 4}, 2},  {{0, 1}, 0},  {{3, 1}, 0},     {{4, 1}, kNone},       {{1, 4}, 1}, {{1, 3}, 1},
      {{2, 3}, kNone}, {{0, 2}, kNone}, {{0, 0}, kNone}, {{5, 1}, 2}, {{10, 1}, kNone}, {{2, 6}, kNone},
      {{1, 6}, kNone}, {{70000, 0}, 4}, {{0, 5}, kNone},
  };
  std::vector<CellPosition> positions;
  for (const Case& c : cases) positions.push_back(c.position);
  auto found = holding_ranges(ranges, positions);
  ASSERT_EQ(found.size(), std::size(cases));
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "row " << cases[i].position.first << ", column " << cases[i].position.second);
    EXPECT_EQ(found[i], cases[i].range);
  }
}

TEST(HoldingRanges, NothingToFindIn) {
  const std::vector<CellPosition> positions = {{0, 0}};
  // Without ranges there is still one answer per position.
  EXPECT_EQ(holding_ranges({}, positions), std::vector<std::optional<std::size_t>>{kNone});
  const std::vector<CellRange> ranges = {{0, 0, 0, 0}};
  EXPECT_TRUE(holding_ranges(ranges, {}).empty());
}

}  // namespace
}  // namespace qw::convert
