#include "util/utf8.h"

#include <simdjson.h>

#include <cstdint>
#include <cstring>

namespace qw::util {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Below this length the byte-wise check ends before the vector one has set up its blocks: ids,
// names and timestamps stay here.
constexpr std::size_t kVectorFrom = 64;

bool is_valid_utf8_bytewise(const unsigned char* s, std::size_t n) {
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

}  // namespace

bool is_valid_utf8(std::string_view text) {
  if (text.size() < kVectorFrom) {
    return is_valid_utf8_bytewise(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  // simdjson picks the widest vector code the processor runs (AVX2, SSE4.2, or plain 64-bit words)
  // when it is first called, so the build needs no flags beyond the x86-64 baseline.
  return simdjson::validate_utf8(text.data(), text.size());
}

}  // namespace qw::util
