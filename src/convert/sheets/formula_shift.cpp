/*
 * Moves the relative cell references of a formula text in one left-to-right pass, without a parse
 * tree. Quoted and bracketed spans are copied whole, operators one character at a time, and the
 * rest is gathered into words. A word that does not parse as a reference is copied unchanged; one
 * that does is rebuilt from its shifted parts.
 */
#include "convert/sheets/formula_shift.h"

#include <optional>

#include "convert/sheets/cell_text.h"

namespace qw::convert {

namespace {

// Zero-based limits: rows 1 to 1048576, columns A to XFD.
constexpr std::int64_t kMaxRow = 1048575;
constexpr std::int64_t kMaxColumn = 16383;

// Bytes from 0x80 up count, so a UTF-8 name stays one word and an "A1" at its end is not taken for
// a reference.
bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

struct CellReference {
  bool column_absolute;
  std::int64_t column;
  bool row_absolute;
  std::int64_t row;
};

// "$AB$12" and its parts; none unless the whole word is one reference.
std::optional<CellReference> parse_reference(std::string_view word) {
  std::size_t i = 0;
  CellReference ref{false, 0, false, 0};
  if (i < word.size() && word[i] == '$') ref.column_absolute = true, ++i;
  std::size_t letters = 0;
  // A fourth letter already rules the word out; reading on would overflow the column.
  while (i < word.size() && letters < 4 && ((word[i] >= 'A' && word[i] <= 'Z') || (word[i] >= 'a' && word[i] <= 'z'))) {
    // Counts A as 1: "AB" gives 1 * 26 + 2 = 28, made zero-based (27) at the end.
    ref.column = ref.column * 26 + ((word[i] | 0x20) - 'a' + 1);
    ++i, ++letters;
  }
  if (letters == 0 || letters > 3) return std::nullopt;
  if (i < word.size() && word[i] == '$') ref.row_absolute = true, ++i;
  std::size_t digits = 0;
  // A ninth digit is left unread, so i stops short of the word's end and the word is rejected.
  while (i < word.size() && word[i] >= '0' && word[i] <= '9' && digits < 8) {
    ref.row = ref.row * 10 + (word[i] - '0');
    ++i, ++digits;
  }
  if (digits == 0 || i != word.size() || ref.row == 0) return std::nullopt;
  ref.column -= 1;
  ref.row -= 1;
  return ref;
}

}  // namespace

std::string shift_formula(std::string_view formula, std::int64_t rows, std::int64_t columns) {
  std::string out;
  out.reserve(formula.size());
  std::size_t i = 0;
  while (i < formula.size()) {
    char c = formula[i];
    // A doubled quote needs no case of its own: "a""b" passes as two adjacent spans. An unclosed
    // span runs to the end.
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      std::size_t end = formula.find(close, i + 1);
      end = end == std::string_view::npos ? formula.size() : end + 1;
      out.append(formula.substr(i, end - i));
      i = end;
      continue;
    }
    if (!is_word_char(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < formula.size() && is_word_char(formula[end])) ++end;
    std::string_view word = formula.substr(i, end - i);
    i = end;
    // Without this, the names in LOG10( and Q1! would parse as cells and be shifted.
    bool followed_by_call_or_sheet = i < formula.size() && (formula[i] == '(' || formula[i] == '!');
    auto ref = followed_by_call_or_sheet ? std::nullopt : parse_reference(word);
    if (!ref) {
      out.append(word);
      continue;
    }
    if (!ref->column_absolute) ref->column += columns;
    if (!ref->row_absolute) ref->row += rows;
    if (ref->column < 0 || ref->column > kMaxColumn || ref->row < 0 || ref->row > kMaxRow) {
      out += "#REF!";
      continue;
    }
    if (ref->column_absolute) out += '$';
    out += column_letters(static_cast<std::uint32_t>(ref->column));
    if (ref->row_absolute) out += '$';
    out += std::to_string(ref->row + 1);
  }
  return out;
}

}  // namespace qw::convert
