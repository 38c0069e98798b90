#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace qw::convert {

using CellPosition = std::pair<std::uint32_t, std::uint32_t>;  // row, column, counted from 0

// A rectangle of cells, both corners included.
struct CellRange {
  std::uint32_t first_row;
  std::uint32_t last_row;
  std::uint32_t first_column;
  std::uint32_t last_column;
};

// For each position, the index of a range that holds it, or none; in O((ranges + positions) log
// ranges) time and O(ranges + positions) room. Made for ranges that do not overlap, as a sheet's
// shared formulas; where they do, a position is found in the range with the greatest first column
// of those that started at or above its row and still reach it, or in none.
std::vector<std::optional<std::size_t>> holding_ranges(std::span<const CellRange> ranges,
                                                       std::span<const CellPosition> positions);

}  // namespace qw::convert
