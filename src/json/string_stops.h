#pragma once

#include <cstdint>

namespace qw::json {

// True when one of the eight bytes of `word` (in memory order) is a quote, a backslash or a
// control character: the bytes that end a plain run inside a JSON string, for the reader and for
// the writer. Lets a scan step over eight plain bytes at a time.
constexpr bool holds_string_stop(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  auto has_zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
  const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word & kHighBits;
  return (has_zero_byte(word ^ ('"' * kOnes)) | has_zero_byte(word ^ ('\\' * kOnes)) | below_space) != 0;
}

}  // namespace qw::json
