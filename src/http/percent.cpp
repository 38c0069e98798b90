/*
 * Percent-decodes in a single pass over the input, so decoded bytes are never decoded again:
 * "%2541" gives "%41".
 */
#include "http/percent.h"

#include "util/hex.h"

namespace qw::http {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text; a trailing "%4" is kept.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = util::hex_digit_value(text[i + 1]);
      int low = util::hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace qw::http
