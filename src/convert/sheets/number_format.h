#pragma once

#include <cstdint>
#include <string_view>

namespace qw::convert {

// Whether a number format shows a date or time, so that its cells are shown as date-times.
// Built-in formats (those without a code in the file) are dates for ids 14–22, 27–36, 45–47 and
// 50–58 (the East Asian date formats). A format code is a date when, outside quoted text,
// backslash escapes and [...] sections other than elapsed time ([h] [m] [s]), it holds one of
// the letters y m d h s (any case) — "General" and "0.00E+00" hold none.
bool is_builtin_date_format(std::uint32_t id);
bool is_date_format_code(std::string_view code);

}  // namespace qw::convert
