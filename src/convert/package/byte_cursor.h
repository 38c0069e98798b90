#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qw::convert {

// Reads little-endian fields from bytes held by the caller. Every read checks the remaining
// length and gives none past the end, so a record's declared sizes are never trusted.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }
  std::size_t position() const { return position_; }
  bool skip(std::size_t count);

  std::optional<std::uint8_t> u8();
  std::optional<std::uint16_t> u16();
  std::optional<std::uint32_t> u32();
  std::optional<double> f64();
  std::optional<std::string_view> bytes(std::size_t count);

  // `count` UTF-16LE units as UTF-8; unpaired surrogates become U+FFFD.
  std::optional<std::string> utf16(std::size_t count);
  // `count` one-byte characters (Latin-1, BIFF's compressed strings) as UTF-8.
  std::optional<std::string> latin1(std::size_t count);

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

// UTF-16LE bytes as UTF-8; unpaired surrogates become U+FFFD, an odd last byte is dropped.
std::string utf16le_to_utf8(std::string_view bytes);

std::uint16_t load_u16(const char* p);
std::uint32_t load_u32(const char* p);

}  // namespace qw::convert
