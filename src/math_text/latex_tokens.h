#pragma once

#include <optional>
#include <string_view>
#include <vector>

// The tokens of a LaTeX formula as TeX's reader sees them with the default category codes.
namespace qw::math_text {

struct LatexToken {
  enum class Kind {
    control_word,    // \alpha: text is the name, without the backslash
    control_symbol,  // \, or \\: text is the one character after the backslash
    character,       // one UTF-8 character, the specials ^ _ & # $ ' [ ] included
    space,           // a run of blanks and line breaks
    open_group,      // {
    close_group,     // }
  };
  Kind kind;
  std::string_view text;  // points into the formula

  bool is_char(char c) const { return kind == Kind::character && text.size() == 1 && text[0] == c; }
  bool is_word(std::string_view name) const { return kind == Kind::control_word && text == name; }
};

// The formula's tokens in order, comments (% to the end of the line) dropped; none when the
// formula ends in a lone backslash or holds a control character. Linear in the formula's length.
std::optional<std::vector<LatexToken>> tokenize_latex(std::string_view formula);

}  // namespace qw::math_text
