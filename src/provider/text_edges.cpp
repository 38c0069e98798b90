/*
 * Trims and shortens UTF-8 text by whole characters, without copying: the results are views into
 * the caller's text, which must outlive them. Both functions find character boundaries from the
 * bit patterns of the bytes.
 */
#include "provider/text_edges.h"

namespace qw::provider {

namespace {

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Requires valid UTF-8 with `i` on a lead byte, since the following bytes are read without a
// bounds check. E3 80 80 has length 3; the mask 0x0F leaves 3, and two shifts by six give U+3000.
char32_t decode_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto c = static_cast<unsigned char>(text[i]);
  length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t code = length == 1 ? c : c & (0x3F >> (length - 1));
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, begin, length))) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over continuation bytes to the lead byte, where decoding must begin.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) --start;
    std::size_t length = 0;
    if (!is_white_space(decode_at(text, start, length))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string_view first_scalars(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // Tested only at a lead byte, so no character is split: "aéb" with limit 2 is cut at byte 3,
    // giving "aé".
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

}  // namespace qw::provider
