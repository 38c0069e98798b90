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

// Whether no byte has its high bit set. Keys and values are mostly short ASCII strings, so the
// bytes are or-ed together in a few overlapping loads, without a loop over the tail.
bool is_ascii(const unsigned char* s, std::size_t n) {
  auto load64 = [](const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  };
  if (n >= 8) {
    std::uint64_t bits = load64(s + n - 8);
    for (std::size_t i = 0; i + 8 <= n; i += 8) bits |= load64(s + i);
    return (bits & 0x8080808080808080ULL) == 0;
  }
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, s, sizeof head);
    std::memcpy(&tail, s + n - 4, sizeof tail);
    return ((head | tail) & 0x80808080u) == 0;
  }
  unsigned bits = 0;
  for (std::size_t i = 0; i < n; ++i) bits |= s[i];
  return bits < 0x80;
}

bool is_valid_utf8_bytewise(const unsigned char* s, std::size_t n) {
  if (is_ascii(s, n)) return true;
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
