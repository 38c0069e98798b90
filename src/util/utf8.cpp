#include "util/utf8.h"

#include <cstdint>

namespace qw::util {

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto lead = static_cast<std::uint8_t>(text[pos]);
    if (lead < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length;
    std::uint32_t min_code;
    std::uint32_t code;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, min_code = 0x80, code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, min_code = 0x800, code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, min_code = 0x10000, code = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - pos < length) return false;
    for (std::size_t idx = 1; idx < length; ++idx) {
      auto next = static_cast<std::uint8_t>(text[pos + idx]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < min_code || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    pos += length;
  }
  return true;
}

}  // namespace qw::util
