/*
 * Decodes little-endian integers, doubles and text from a byte view. The cursor's field readers
 * all go through bytes(), which checks the length and advances, so a failed read leaves the
 * position where it was. Text is returned as UTF-8.
 */
#include "convert/package/byte_cursor.h"

#include <bit>
#include <cstring>

#include "json/utf8.h"

namespace qw::convert {

// Does no length check: the caller must have two bytes at p. Reading through unsigned char keeps
// bytes from 0x80 up from being sign-extended.
std::uint16_t load_u16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t load_u32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string utf16le_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t units = bytes.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t unit = load_u16(bytes.data() + 2 * i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
      char32_t low = load_u16(bytes.data() + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        json::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Only the lone surrogate is replaced; the unit after it is decoded on its own in the next
    // round.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    json::append_utf8(out, unit);
  }
  return out;
}

bool ByteCursor::skip(std::size_t count) {
  // Comparing with what remains, instead of adding to the position, cannot overflow for a huge
  // count.
  if (count > remaining()) return false;
  position_ += count;
  return true;
}

std::optional<std::string_view> ByteCursor::bytes(std::size_t count) {
  if (count > remaining()) return std::nullopt;
  std::string_view out = bytes_.substr(position_, count);
  position_ += count;
  return out;
}

std::optional<std::uint8_t> ByteCursor::u8() {
  auto b = bytes(1);
  if (!b) return std::nullopt;
  return static_cast<std::uint8_t>((*b)[0]);
}

std::optional<std::uint16_t> ByteCursor::u16() {
  auto b = bytes(2);
  if (!b) return std::nullopt;
  return load_u16(b->data());
}

std::optional<std::uint32_t> ByteCursor::u32() {
  auto b = bytes(4);
  if (!b) return std::nullopt;
  return load_u32(b->data());
}

std::optional<double> ByteCursor::f64() {
  auto b = bytes(8);
  if (!b) return std::nullopt;
  std::uint64_t bits = load_u32(b->data()) | (static_cast<std::uint64_t>(load_u32(b->data() + 4)) << 32);
  return std::bit_cast<double>(bits);
}

std::optional<std::string> ByteCursor::utf16(std::size_t count) {
  // Dividing the remainder keeps 2 * count from overflowing below.
  if (count > remaining() / 2) return std::nullopt;
  auto b = bytes(2 * count);
  return utf16le_to_utf8(*b);
}

std::optional<std::string> ByteCursor::latin1(std::size_t count) {
  auto b = bytes(count);
  if (!b) return std::nullopt;
  std::string out;
  out.reserve(b->size());
  for (char c : *b) json::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace qw::convert
