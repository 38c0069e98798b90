#pragma once

#include <optional>
#include <string>
#include <string_view>

// Models asked for single backslashes in formulas often send two or four. Inside the math spans
// of a Markdown text this divides every run of backslashes by the same power of two, where the
// span holds a LaTeX command, every run in it has an even length and the reduced formula still
// converts. Everything else stays byte for byte.
namespace qw::math_text {

// The repaired text, or nullopt when nothing changes (the caller keeps its own text). Pure, no
// failure; safe from any thread.
std::optional<std::string> normalize_math_backslashes(std::string_view text);

}  // namespace qw::math_text
