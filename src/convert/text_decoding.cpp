/*
 * Turns raw file bytes into UTF-8 text or refuses them whole: a leading mark picks the decoder,
 * and either decoder gives nothing at the first malformed sequence instead of substituting a
 * character.
 */
#include "convert/text_decoding.h"

#include <cstdint>

#include "json/utf8.h"
#include "util/utf8.h"

namespace qw::convert {

namespace {

std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  auto unit_at = [&](std::size_t i) -> std::uint32_t {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t unit = unit_at(i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return std::nullopt;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      std::uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Joins the ten payload bits of each half: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    json::append_utf8(out, static_cast<char32_t>(unit));
  }
  return out;
}

std::optional<std::string> strict_utf8(std::string_view bytes) {
  if (!util::is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

}  // namespace

std::optional<std::string> decode_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return strict_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), true);
  // A zero byte is well-formed UTF-8, so the strict check below would not refuse it. Marked UTF-16
  // has already returned by now, so its many zero bytes do not end here.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  return strict_utf8(bytes);
}

}  // namespace qw::convert
