/*
 * Tests the four numbers of a rectangle and reports any failure as one invalid-input error.
 */
#include "context/canvas_bounds.h"

#include <cmath>
#include <string_view>

namespace qw::context {

namespace {

constexpr std::string_view kBadBoundsMessage = "画布位置需要有限数值，尺寸应为非负数";

}  // namespace

std::expected<void, error::ApiError> check_canvas_bounds(const records::Bounds& bounds) {
  // Needed beside the sign test: NaN is not below zero and positive infinity is not either, so
  // only this rejects them.
  bool finite =
      std::isfinite(bounds.x) && std::isfinite(bounds.y) && std::isfinite(bounds.width) && std::isfinite(bounds.height);
  if (!finite || bounds.width < 0 || bounds.height < 0) {
    return std::unexpected(error::api_error_invalid_input(kBadBoundsMessage));
  }
  return {};
}

}  // namespace qw::context
