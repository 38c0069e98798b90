#pragma once

#include <string_view>

// Whether a formula would convert from LaTeX to MathML without error. Only the verdict is
// wanted (the math backslash repair keeps a reduced formula only when it still converts), so
// nothing is built. The check follows what common LaTeX-to-MathML converters accept: braces
// balance; every control word is known and gets its arguments; ^ and _ have an operand and a
// base has at most one of each; \left, \middle and \right pair up; \begin and \end name the same
// known environment, and the display-only ones stand only in display style.
namespace qw::math_text {

enum class MathStyle { inline_style, display };

// Safe on any input: time is linear in the formula's length, and a formula nested deeper than
// kMaxLatexNesting groups, arguments or environments fails.
bool latex_converts(std::string_view formula, MathStyle style);

inline constexpr int kMaxLatexNesting = 64;

}  // namespace qw::math_text
