/*
 * Makes random UUIDs as text and reads UUID text back into 16 bytes; both put a hyphen before
 * bytes 4, 6, 8 and 10.
 */
#include "util/uuid.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "util/hex.h"

namespace qw::util {

std::string new_id() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // May return fewer bytes than asked, or fail with EINTR on a signal, so the loop carries on
    // from `filled`.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  // The low four bits stay random: 0xab becomes 0x4b.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 9562 variant

  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t byte_idx = 0; byte_idx < bytes.size(); ++byte_idx) {
    if (byte_idx == 4 || byte_idx == 6 || byte_idx == 8 || byte_idx == 10) text.push_back('-');
    text.push_back(kHex[bytes[byte_idx] >> 4]);
    text.push_back(kHex[bytes[byte_idx] & 0x0f]);
  }
  return text;
}

std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view text) {
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
    // Without this check, the prefix followed by 32 bare digits would pass the length test below.
    if (text.size() != 36) return std::nullopt;
  } else if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 34 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 32);
  }
  const bool hyphenated = text.size() == 36;
  // With 36 or 32 characters left, the indexing below stays in range: 16 digit pairs, plus four
  // hyphens in the longer form.
  if (!hyphenated && text.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  std::size_t at = 0;
  for (std::size_t byte_idx = 0; byte_idx < bytes.size(); ++byte_idx) {
    if (hyphenated && (byte_idx == 4 || byte_idx == 6 || byte_idx == 8 || byte_idx == 10)) {
      if (text[at++] != '-') return std::nullopt;
    }
    int high = hex_digit_value(text[at]);
    int low = hex_digit_value(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte_idx] = static_cast<std::uint8_t>(high << 4 | low);
    at += 2;
  }
  // Version and variant bits are not checked, so the all-zero UUID parses too.
  return bytes;
}

}  // namespace qw::util
