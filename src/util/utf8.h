#pragma once

#include <cstddef>
#include <string_view>

namespace qw::util {

// What a lead byte says of its sequence: its length (0 for a byte that cannot lead one) and the
// range of the second byte, narrowed where the lead alone would allow overlong forms, surrogates or
// what lies past U+10FFFF.
struct Utf8Lead {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};
constexpr Utf8Lead utf8_lead(unsigned char lead) {
  Utf8Lead sequence;
  if (lead >= 0xC2 && lead <= 0xDF) {
    sequence.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    sequence.length = 3;
    if (lead == 0xE0) sequence.low = 0xA0;
    if (lead == 0xED) sequence.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    sequence.length = 4;
    if (lead == 0xF0) sequence.low = 0x90;
    if (lead == 0xF4) sequence.high = 0x8F;
  }
  return sequence;
}

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace qw::util
