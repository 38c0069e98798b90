#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw::convert {

// An A1-style formula text with its relative cell references moved by a row and column offset,
// as a shared formula reads at another cell of its range: "A1*$B$1" moved by (1, 1) is
// "B2*$B$1". Text in double quotes, quoted sheet names and [structured] parts stay as they are, as
// do names followed by "(" (functions). A reference moved off the sheet becomes "#REF!".
std::string shift_formula(std::string_view formula, std::int64_t rows, std::int64_t columns);

}  // namespace qw::convert
