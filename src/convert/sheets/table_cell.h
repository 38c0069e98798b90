#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw::convert {

// A text as a Markdown table cell (or sheet heading) shows it: each byte sequence that is not
// UTF-8 becomes U+FFFD, then escape_table_cell applies.
std::string table_cell_text(std::string_view text);

// The size of table_cell_text(text), counted without building it, so that a reader can refuse
// a text before it keeps a copy. Three for each U+FFFD, four for each line feed.
std::uint64_t table_cell_bytes(std::string_view text);

}  // namespace qw::convert
