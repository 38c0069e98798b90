#include "convert/sheets/table_cell.h"

#include <array>

#include "convert/sheets/cell_text.h"
#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::convert {

namespace {

constexpr std::uint64_t kReplacementBytes = 3;  // U+FFFD in UTF-8

// What escape_table_cell makes of each ASCII character, taken from it so that the two agree.
const std::array<std::uint8_t, 128>& escaped_ascii_bytes() {
  static const std::array<std::uint8_t, 128> bytes = [] {
    std::array<std::uint8_t, 128> sizes{};
    for (std::size_t c = 0; c < sizes.size(); ++c) {
      sizes[c] = static_cast<std::uint8_t>(escape_table_cell(std::string(1, static_cast<char>(c))).size());
    }
    return sizes;
  }();
  return bytes;
}

}  // namespace

std::string table_cell_text(std::string_view text) {
  return util::is_valid_utf8(text) ? escape_table_cell(text) : escape_table_cell(json::utf8_lossy(text));
}

std::uint64_t table_cell_bytes(std::string_view text) {
  const auto& ascii = escaped_ascii_bytes();
  std::uint64_t bytes = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      bytes += ascii[byte];
      ++at;
      continue;
    }
    // Escapes touch only ASCII; a sequence is copied whole, a broken one becomes U+FFFD.
    std::size_t start = at;
    bool replaced = json::next_code_point(text, at) == 0xFFFD;
    bytes += replaced ? kReplacementBytes : at - start;
  }
  return bytes;
}

}  // namespace qw::convert
