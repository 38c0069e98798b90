#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace qw::util {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

Utf8Lead utf8_lead(unsigned char lead) {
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

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most stored text is mostly ASCII.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    if (i == n) break;
    const Utf8Lead lead = utf8_lead(s[i]);
    const std::size_t length = lead.length;
    if (length == 0) return false;
    if (n - i < length) return false;
    if (s[i + 1] < lead.low || s[i + 1] > lead.high) return false;
    if (length > 2 && !is_continuation(s[i + 2])) return false;
    if (length > 3 && !is_continuation(s[i + 3])) return false;
    i += length;
  }
  return true;
}

}  // namespace qw::util
