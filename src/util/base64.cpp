#include "util/base64.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qw::util {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecode = make_decode_table();

// The two symbols of every twelve bits, so that a group of three bytes takes two lookups.
struct SymbolPairs {
  char pair[4096][2];
  constexpr SymbolPairs() : pair() {
    for (std::size_t n = 0; n < 4096; ++n) {
      pair[n][0] = kAlphabet[n >> 6];
      pair[n][1] = kAlphabet[n & 63];
    }
  }
};
constexpr SymbolPairs kPairs;

#if defined(__x86_64__)
// All ones in the bytes of `c` from `low` to `high`.
__attribute__((target("avx2"))) inline __m256i in_range(__m256i c, char low, char high) {
  return _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1))),
                          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(high + 1)), c));
}

// All ones in the bytes of `c` from `low` on.
__attribute__((target("avx2"))) inline __m256i at_least(__m256i c, char low) {
  return _mm256_cmpgt_epi8(c, _mm256_set1_epi8(static_cast<char>(low - 1)));
}

// Thirty-two symbols at a time into 24 bytes, while the output has room for a whole 32-byte store.
// Gives the number of symbols read, or nothing when one of them is not in the alphabet.
__attribute__((target("avx2"))) std::optional<std::size_t> decode_blocks_avx2(std::string_view text,
                                                                              std::uint8_t* out,
                                                                              std::size_t out_room) {
  // Each lane's four 24-bit groups, high byte first, then the two lanes' twelve bytes side by side.
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                         2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  std::size_t i = 0;
  std::size_t written = 0;
  for (; i + 32 <= text.size() && written + 32 <= out_room; i += 32, written += 24) {
    // Bytes from 0x80 up are negative here, so they fall in no range and are refused.
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
    const __m256i upper = in_range(c, 'A', 'Z');
    const __m256i lower = in_range(c, 'a', 'z');
    const __m256i digit = in_range(c, '0', '9');
    const __m256i plus = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('+'));
    const __m256i slash = _mm256_cmpeq_epi8(c, _mm256_set1_epi8('/'));
    const __m256i known = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(_mm256_or_si256(digit, plus), slash));
    if (static_cast<std::uint32_t>(_mm256_movemask_epi8(known)) != 0xFFFFFFFFu) return std::nullopt;
    __m256i shift = _mm256_and_si256(upper, _mm256_set1_epi8(-'A'));
    shift = _mm256_or_si256(shift, _mm256_and_si256(lower, _mm256_set1_epi8(26 - 'a')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(digit, _mm256_set1_epi8(52 - '0')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(plus, _mm256_set1_epi8(62 - '+')));
    shift = _mm256_or_si256(shift, _mm256_and_si256(slash, _mm256_set1_epi8(63 - '/')));
    const __m256i values = _mm256_add_epi8(c, shift);
    // Pairs of symbols into twelve bits, pairs of those into 24.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), bytes);
  }
  return i;
}

// Groups of 24 bytes into 32 symbols, while 28 bytes can be read. Gives the number of bytes
// encoded; `out` has room for their symbols.
__attribute__((target("avx2"))) std::size_t encode_blocks_avx2(std::span<const std::uint8_t> bytes, char* out) {
  // Each 32-bit word gets the bytes b, a, c, b of its group a b c, so that the four sextets can be
  // cut out of its two halves by masks and multiplications.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  std::size_t i = 0;
  std::size_t written = 0;
  for (; i + 28 <= bytes.size(); i += 24, written += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i + 12));
    const __m256i in = _mm256_shuffle_epi8(_mm256_set_m128i(high, low), spread);
    // a >> 2 into byte 0 and the low bits of b with the high bits of c into byte 2 ...
    const __m256i even = _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)),
                                            _mm256_set1_epi32(0x04000040));
    // ... the low bits of a with the high bits of b into byte 1 and c's low six bits into byte 3.
    const __m256i odd = _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)),
                                           _mm256_set1_epi32(0x01000010));
    const __m256i sextets = _mm256_or_si256(even, odd);
    // 'A' + n below 26, then each further range of the alphabet moved to its place.
    __m256i shift = _mm256_set1_epi8('A');
    shift = _mm256_add_epi8(shift, _mm256_and_si256(at_least(sextets, 26), _mm256_set1_epi8('a' - 26 - 'A')));
    shift = _mm256_add_epi8(shift, _mm256_and_si256(at_least(sextets, 52), _mm256_set1_epi8(('0' - 52) - ('a' - 26))));
    shift = _mm256_add_epi8(shift, _mm256_and_si256(at_least(sextets, 62), _mm256_set1_epi8(('+' - 62) - ('0' - 52))));
    shift = _mm256_add_epi8(shift, _mm256_and_si256(at_least(sextets, 63), _mm256_set1_epi8(('/' - 63) - ('+' - 62))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), _mm256_add_epi8(sextets, shift));
  }
  return i;
}

bool has_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // Sized once, without filling, and written through a pointer: editor states run to megabytes.
  const std::size_t length = (bytes.size() + 2) / 3 * 4;
  std::string out;
  // The second argument of the writer is not used: some library versions give the capacity there.
  out.resize_and_overwrite(length, [&](char* p, std::size_t) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (has_avx2()) {
      i = encode_blocks_avx2(bytes, p);
      p += i / 3 * 4;
    }
#endif
    for (; i + 3 <= bytes.size(); i += 3) {
      const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
      std::memcpy(p, kPairs.pair[n >> 12], 2);
      std::memcpy(p + 2, kPairs.pair[n & 4095], 2);
      p += 4;
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
      const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
      p[0] = kAlphabet[(n >> 18) & 63];
      p[1] = kAlphabet[(n >> 12) & 63];
      p[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
      p[3] = '=';
    }
    return length;
  });
  return out;
}

namespace {

template <class Bytes>
std::optional<Bytes> decode_into(std::string_view text, Bytes out) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;
  out.resize(symbols * 6 / 8);
  std::uint8_t* p = out.data();
  // Whole groups of four symbols, then the last group's symbols one by one.
  const std::size_t whole = padding == 0 ? symbols : symbols - (4 - padding);
  std::size_t i = 0;
#if defined(__x86_64__)
  // A state's update runs to megabytes: the bulk of it goes through the vector decoder.
  if (has_avx2()) {
    auto read = decode_blocks_avx2(text.substr(0, whole), out.data(), out.size());
    if (!read) return std::nullopt;
    i = *read;
    p += *read / 4 * 3;
  }
#endif
  for (; i < whole; i += 4) {
    const std::uint32_t a = kDecode[static_cast<unsigned char>(text[i])];
    const std::uint32_t b = kDecode[static_cast<unsigned char>(text[i + 1])];
    const std::uint32_t c = kDecode[static_cast<unsigned char>(text[i + 2])];
    const std::uint32_t d = kDecode[static_cast<unsigned char>(text[i + 3])];
    if ((a | b | c | d) > 63) return std::nullopt;  // kInvalid has bits no symbol has
    const std::uint32_t n = (a << 18) | (b << 12) | (c << 6) | d;
    *p++ = static_cast<std::uint8_t>(n >> 16);
    *p++ = static_cast<std::uint8_t>(n >> 8);
    *p++ = static_cast<std::uint8_t>(n);
  }
  std::uint32_t buffer = 0;
  int bits = 0;
  for (; i < symbols; ++i) {
    const std::uint8_t value = kDecode[static_cast<unsigned char>(text[i])];
    if (value == kInvalid) return std::nullopt;
    buffer = (buffer << 6) | value;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *p++ = static_cast<std::uint8_t>((buffer >> bits) & 0xff);
    }
  }
  // What is left are the low bits of the last symbol; canonical text leaves them zero.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  return decode_into(text, std::vector<std::uint8_t>());
}

std::optional<std::pmr::vector<std::uint8_t>> decode_base64(std::string_view text, std::pmr::memory_resource* memory) {
  return decode_into(text, std::pmr::vector<std::uint8_t>(memory));
}

bool decode_base64_in_pieces(std::string_view text, const std::function<void(std::span<const std::uint8_t>)>& take) {
  // Whole groups of four symbols only, so each piece is canonical text of its own; padding may
  // only end the last one.
  constexpr std::size_t kPieceSymbols = kBase64PieceBytes / 3 * 4;
  while (text.size() > kPieceSymbols) {
    std::string_view piece = text.substr(0, kPieceSymbols);
    if (piece.back() == '=') return false;
    auto bytes = decode_base64(piece);
    if (!bytes) return false;
    take(*bytes);
    text.remove_prefix(kPieceSymbols);
  }
  auto bytes = decode_base64(text);
  if (!bytes) return false;
  if (!bytes->empty()) take(*bytes);
  return true;
}

}  // namespace qw::util
