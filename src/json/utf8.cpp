/*
 * Checks, writes, repairs and reads UTF-8 text. Validation is left to the shared util code, while
 * repair and decoding both step through the text with sequence_at, so they agree on how many bytes
 * one ill-formed sequence covers. Writing goes through put_utf8, which append_utf8 wraps with a
 * small buffer.
 */
#include "json/utf8.h"

#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace qw::json {

namespace {

// The length of the well-formed prefix of the sequence at i (1 for a bad lead byte), and
// whether it is complete.
std::size_t sequence_at(const unsigned char* s, std::size_t n, std::size_t i, bool& complete) {
  const util::Utf8Lead lead = util::utf8_lead(s[i]);
  const std::size_t len = lead.length;
  const unsigned char lo = lead.low, hi = lead.high;
  // Starting at 1 makes the caller move on even past a bad lead byte, so its loop ends.
  std::size_t good = 1;
  while (good < len && i + good < n) {
    unsigned char c = s[i + good];
    // Just the second byte has a range that depends on the lead; later ones need the form
    // 10xxxxxx.
    bool ok = good == 1 ? (c >= lo && c <= hi) : (c & 0xC0) == 0x80;
    if (!ok) break;
    ++good;
  }
  complete = len > 0 && good == len;
  return good;
}

}  // namespace

bool valid_utf8(std::string_view text) { return util::is_valid_utf8(text); }

// `cp` is not checked, and `out` needs room for up to four bytes. U+20AC takes the three-byte
// branch and gives E2 82 AC.
std::size_t put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, put_utf8(bytes, cp));
}

std::string utf8_lossy(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (s[i] < 0x80) {
      out += static_cast<char>(s[i++]);
      continue;
    }
    bool complete = false;
    std::size_t len = sequence_at(s, text.size(), i, complete);
    if (complete) {
      out.append(text.substr(i, len));
    } else {
      // One mark stands for the whole broken prefix: E2 82 41 gives one U+FFFD, then "A", as the
      // byte that broke the sequence is looked at afresh.
      out += "\xEF\xBF\xBD";
    }
    i += len;
  }
  return out;
}

// REQUIRES: i < text.size(), since the byte at i is read at once.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  unsigned char b = s[i];
  if (b < 0x80) {
    ++i;
    return b;
  }
  bool complete = false;
  std::size_t len = sequence_at(s, text.size(), i, complete);
  if (!complete) {
    i += len;
    return 0xFFFD;
  }
  // The lead byte carries 5, 4 or 3 bits of the code point and each later byte adds 6: C3 A9 gives
  // (3 << 6) | 0x29 = 0xE9.
  char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
  i += len;
  return cp;
}

}  // namespace qw::json
