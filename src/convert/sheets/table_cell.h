#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw::convert {

// A text as a Markdown table cell (or sheet heading) writes it: each byte sequence that is not
// UTF-8 becomes U+FFFD, then escape_table_cell applies.
void append_table_cell(std::string& out, std::string_view text);

// The bytes append_table_cell writes for `text`, counted without building them, so that a limit
// can refuse a text before it is written. Three for each U+FFFD, four for each line feed.
std::uint64_t table_cell_bytes(std::string_view text);

}  // namespace qw::convert
