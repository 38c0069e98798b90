#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qw::provider {

// Where UTF-8 stops being valid, with the length of the invalid sequence found there (1 to 3
// bytes, the longest start of a valid sequence before the offending byte), or 0 when the text
// ends inside a sequence that may still be completed.
struct Utf8Scan {
  std::size_t valid_up_to = 0;
  std::size_t error_length = 0;
  bool complete = true;  // the whole text is valid
};

Utf8Scan scan_utf8(std::string_view bytes);

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace qw::provider
