#include "convert/sheets/cell_ranges.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <queue>

namespace qw::convert {

namespace {

std::vector<std::size_t> order_by(std::size_t count, auto key) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
  return order;
}

}  // namespace

// A sweep down the rows: the ranges that span the current row are kept by their first column, so
// that of ranges side by side the one starting at or left of a column is the only one to check.
std::vector<std::optional<std::size_t>> holding_ranges(std::span<const CellRange> ranges,
                                                       std::span<const CellPosition> positions) {
  std::vector<std::optional<std::size_t>> found(positions.size());
  auto ranges_down = order_by(ranges.size(), [&](std::size_t i) { return ranges[i].first_row; });
  auto positions_down = order_by(positions.size(), [&](std::size_t i) { return positions[i].first; });
  using Spanning = std::multimap<std::uint32_t, std::size_t>;  // first column → range
  Spanning spanning;
  std::vector<Spanning::iterator> entries(ranges.size());
  using Ending = std::pair<std::uint32_t, std::size_t>;  // last row, range
  std::priority_queue<Ending, std::vector<Ending>, std::greater<>> ending;
  std::size_t next_range = 0;
  for (std::size_t position : positions_down) {
    auto [row, column] = positions[position];
    for (; next_range < ranges_down.size() && ranges[ranges_down[next_range]].first_row <= row; ++next_range) {
      std::size_t range = ranges_down[next_range];
      if (ranges[range].last_row < ranges[range].first_row) continue;  // holds no cell
      entries[range] = spanning.emplace(ranges[range].first_column, range);
      ending.emplace(ranges[range].last_row, range);
    }
    while (!ending.empty() && ending.top().first < row) {
      spanning.erase(entries[ending.top().second]);
      ending.pop();
    }
    auto right_of = spanning.upper_bound(column);
    if (right_of == spanning.begin()) continue;
    std::size_t candidate = std::prev(right_of)->second;
    if (ranges[candidate].last_column >= column) found[position] = candidate;
  }
  return found;
}

}  // namespace qw::convert
