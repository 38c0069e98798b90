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

// ASCII white space is Unicode's White_Space below U+0080: tab to carriage return, and space.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t start = position;
    char byte = text[position];
    bool white;
    if (static_cast<unsigned char>(byte) < 0x80) {
      ++position;
      white = is_ascii_white_space(byte);
    } else {
      white = util::is_white_space(json::next_code_point(text, position));
    }
    if (white) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(text.substr(start, position - start));
  }
  return out;
}

std::string escape_slide_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (is_escaped(c)) out += '\\';
    out += c;
  }
  return out;
}

std::string clean_slide_text(std::string_view text) { return escape_slide_markdown(collapse_white_space(text)); }

bool reads_as_block_markup(std::string_view text) {
  if (text.empty()) return false;
  if (text[0] == '#' || text[0] == '+' || text[0] == '-' || text[0] == '>') return true;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && digits < text.size() && (text[digits] == '.' || text[digits] == ')');
}

std::string markdown_table(const std::vector<std::vector<std::string>>& rows) {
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
