#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes that end a plain run inside a JSON string (a quote, a backslash or a control
// character), found quickly for the reader and for the writer.
namespace qw::json {

// True when one of the eight bytes of `word` (in memory order) is a stop byte. Lets a scan step
// over eight plain bytes at a time.
constexpr bool holds_string_stop(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighBits;
  return (has_zero_byte(word ^ ('"' * kOnes)) | has_zero_byte(word ^ ('\\' * kOnes)) | below_space) != 0;
}

constexpr bool is_string_stop(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

#if defined(__SSE2__)
// The stop bytes among sixteen, one bit each in memory order (SSE2 is part of every x86-64
// processor).
inline unsigned string_stops_in(__m128i bytes) {
  const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
  const __m128i quotes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quotes, backslashes), controls)));
}
#endif

// The index of the first stop byte from `i` on, or n when there is none.
inline std::size_t plain_string_end(const unsigned char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const unsigned stops = string_stops_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(stops));
    i += 16;
  }
#endif
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (holds_string_stop(word)) break;
    i += 8;
  }
  while (i < n && !is_string_stop(p[i])) ++i;
  return i;
}

}  // namespace qw::json
