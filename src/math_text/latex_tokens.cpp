/*
 * Cuts a formula into tokens in one pass from left to right, the character at each position
 * choosing the branch. Token texts are views, so the formula's buffer must outlive the returned
 * vector.
 */
#include "math_text/latex_tokens.h"

namespace qw::math_text {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the UTF-8 character starting at `lead`, at least 1 so that reading always moves on.
std::size_t utf8_length(unsigned char lead) {
  // A stray continuation byte (0x80 to 0xBF) counts as one character, as ASCII does.
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::optional<std::vector<LatexToken>> tokenize_latex(std::string_view formula) {
  using Kind = LatexToken::Kind;
  std::vector<LatexToken> tokens;
  std::size_t i = 0;
  while (i < formula.size()) {
    const char c = formula[i];
    const std::size_t start = i;
    if (c == '\\') {
      ++i;
      if (i == formula.size()) return std::nullopt;
      if (is_ascii_letter(formula[i])) {
        while (i < formula.size() && is_ascii_letter(formula[i])) ++i;
        // For \pi+ at the start of the formula, i stops at 3 and substr(1, 2) gives pi.
        tokens.push_back({Kind::control_word, formula.substr(start + 1, i - start - 1)});
      } else {
        // The minimum keeps i within the formula when its last character is cut short.
        std::size_t n = std::min(utf8_length(static_cast<unsigned char>(formula[i])), formula.size() - i);
        tokens.push_back({Kind::control_symbol, formula.substr(i, n)});
        i += n;
      }
    } else if (c == '%') {
      while (i < formula.size() && formula[i] != '\n') ++i;
    } else if (is_blank(c)) {
      while (i < formula.size() && is_blank(formula[i])) ++i;
      tokens.push_back({Kind::space, formula.substr(start, i - start)});
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      // Tabs and line breaks were already taken as blanks above. Without the cast, a byte of 0x80
      // or more would be negative where char is signed, and UTF-8 text would be refused.
      return std::nullopt;
    } else if (c == '{' || c == '}') {
      tokens.push_back({c == '{' ? Kind::open_group : Kind::close_group, formula.substr(i, 1)});
      ++i;
    } else {
      std::size_t n = std::min(utf8_length(static_cast<unsigned char>(c)), formula.size() - i);
      tokens.push_back({Kind::character, formula.substr(i, n)});
      i += n;
    }
  }
  return tokens;
}

}  // namespace qw::math_text
