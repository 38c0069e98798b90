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
Utf8Lead utf8_lead(unsigned char lead);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace qw::util
