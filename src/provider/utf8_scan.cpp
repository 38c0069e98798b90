/*
 * Finds where a byte string stops being UTF-8, and on top of that decodes text by copying each
 * valid run and putting one U+FFFD for each fault. The decoder scans afresh behind each fault, so
 * both share one set of byte rules.
 */
#include "provider/utf8_scan.h"

namespace qw::provider {

namespace {

// The accepted range of the byte after each lead byte (overlongs, surrogates and values past
// U+10FFFF excluded there); later continuation bytes are always 0x80 to 0xBF.
bool second_byte_fits(unsigned char lead, unsigned char c) {
  switch (lead) {
    case 0xE0: return c >= 0xA0 && c <= 0xBF;
    case 0xED: return c >= 0x80 && c <= 0x9F;
    case 0xF0: return c >= 0x90 && c <= 0xBF;
    case 0xF4: return c >= 0x80 && c <= 0x8F;
    default: return c >= 0x80 && c <= 0xBF;
  }
}

std::size_t sequence_width(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Continuation bytes, 0xC0, 0xC1 and 0xF5 upward cannot start a sequence.
  return 0;
}

}  // namespace

Utf8Scan scan_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t width = sequence_width(lead);
    if (width == 0) return {i, 1, false};
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= bytes.size()) return {i, 0, false};
      auto c = static_cast<unsigned char>(bytes[i + k]);
      bool fits = k == 1 ? second_byte_fits(lead, c) : (c >= 0x80 && c <= 0xBF);
      // The offending byte is not counted, so it is scanned again as a lead: E2 82 41 gives length
      // 2 and keeps the "A".
      if (!fits) return {i, k, false};
    }
    i += width;
  }
  return {bytes.size(), 0, true};
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    Utf8Scan scan = scan_utf8(bytes);
    out.append(bytes.substr(0, scan.valid_up_to));
    if (scan.complete) break;
    out.append("\xEF\xBF\xBD");
    // A cut-off tail becomes one U+FFFD; skipping 0 bytes here would loop forever.
    std::size_t skip = scan.error_length == 0 ? bytes.size() - scan.valid_up_to : scan.error_length;
    bytes.remove_prefix(scan.valid_up_to + skip);
  }
  return out;
}

}  // namespace qw::provider
