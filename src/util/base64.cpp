#include "util/base64.h"

#include <array>
#include <cstring>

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

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // Sized once and written through a pointer: editor states run to megabytes.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* p = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    std::memcpy(p, kPairs.pair[n >> 12], 2);
    std::memcpy(p + 2, kPairs.pair[n & 4095], 2);
    p += 4;
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
    *p++ = kAlphabet[(n >> 18) & 63];
    *p++ = kAlphabet[(n >> 12) & 63];
    if (rest == 2) *p = kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;
  std::vector<std::uint8_t> out(symbols * 6 / 8);
  std::uint8_t* p = out.data();
  // Whole groups of four symbols, then the last group's symbols one by one.
  const std::size_t whole = padding == 0 ? symbols : symbols - (4 - padding);
  std::size_t i = 0;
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
