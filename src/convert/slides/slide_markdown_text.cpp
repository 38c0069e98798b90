/*
 * Text helpers for the slide Markdown: collapsing white space, escaping, spotting text that opens
 * like block markup, and writing tables. They hold no state. Collapsing decodes whole code points,
 * while escaping goes byte by byte, which is enough because the escaped characters are ASCII and
 * cannot occur inside a multi-byte UTF-8 sequence.
 */
#include "convert/slides/slide_markdown_text.h"

#include <algorithm>

#include "json/utf8.h"
#include "util/unicode_text.h"

namespace qw::convert {

namespace {

bool is_escaped(char c) {
  switch (c) {
    case '*': case '<': case '>': case '[': case '\\': case ']': case '_': case '`':
      return true;
    default:
      return false;
  }
}

// Whether the character at `position` is white space; `next` is set to where it ends.
bool white_space_at(std::string_view text, std::size_t position, std::size_t& next) {
  next = position;
  return util::is_white_space(json::next_code_point(text, next));
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  std::size_t next = 0;
  while (position < text.size()) {
    // Each pass copies one word and then skips the white space after it. The separator is written
    // only before a later word, so " a \t b " becomes "a b" with nothing at either end.
    std::size_t start = position;
    while (position < text.size() && !white_space_at(text, position, next)) position = next;
    if (position > start) {
      if (!out.empty()) out += ' ';
      out.append(text.substr(start, position - start));
    }
    while (position < text.size() && white_space_at(text, position, next)) position = next;
  }
  return out;
}

std::string escape_slide_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  // Start of the text not yet copied. An escaped character becomes the start of the next run, so
  // it is copied after its backslash: "a*b" is written as "a", "\", "*b".
  std::size_t run = 0;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (!is_escaped(text[index])) continue;
    out.append(text.substr(run, index - run));
    out += '\\';
    run = index;
  }
  out.append(text.substr(run));
  return out;
}

std::string clean_slide_text(std::string_view text) { return escape_slide_markdown(collapse_white_space(text)); }

bool reads_as_block_markup(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '#' || text[0] == '+' || text[0] == '-' || text[0] == '>') return true;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  // Digits alone do not count, as a delimiter must follow: "12" gives false, "12." and "12)" give
  // true. The size check guards the read of that delimiter.
  return digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')');
}

std::string markdown_table(const std::vector<std::vector<std::string>>& rows) {
  // The widest row sets the count for the whole table. With two columns, a row holding only "a" is
  // written as "| a |  |".
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  auto write_row = [columns](const std::vector<std::string>& row, std::string& out) {
    out += "| ";
    for (std::size_t column = 0; column < columns; ++column) {
      if (column > 0) out += " | ";
      if (column < row.size()) out += row[column];
    }
    out += " |";
  };
  std::string out;
  write_row(rows.front(), out);
  out += "\n|";
  for (std::size_t column = 0; column < columns; ++column) out += "---|";
  for (std::size_t row = 1; row < rows.size(); ++row) {
    out += '\n';
    write_row(rows[row], out);
  }
  return out;
}

}  // namespace qw::convert
