#pragma once

#include <expected>

#include "error/api_error.h"
#include "records/scene.h"

namespace qw::context {

// The one check of a rectangle on a canvas: `x`, `y`, `width` and `height` finite, neither size
// below zero (-0.0 passes). Else 422 "画布位置需要有限数值，尺寸应为非负数". Pure.
std::expected<void, error::ApiError> check_canvas_bounds(const records::Bounds& bounds);

}  // namespace qw::context
