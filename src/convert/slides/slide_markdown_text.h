#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qw::convert {

// The pieces of `text` between runs of Unicode white space, joined with one space.
std::string collapse_white_space(std::string_view text);

// A backslash before each of * < > [ \ ] _ ` so the text reads literally in Markdown.
std::string escape_slide_markdown(std::string_view text);

// collapse_white_space, then escape_slide_markdown.
std::string clean_slide_text(std::string_view text);

// Whether a paragraph written without a list marker would read as a Markdown heading, list item
// or quotation: it begins with # + - > or with digits followed by "." or ")".
bool reads_as_block_markup(std::string_view text);

// Rows as a Markdown table: as many columns as the widest row, shorter rows padded with empty
// cells, the first row as header. Cells are written as given. REQUIRES: at least one row.
std::string markdown_table(const std::vector<std::vector<std::string>>& rows);

}  // namespace qw::convert
