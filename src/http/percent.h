#pragma once

#include <string>
#include <string_view>

namespace qw::http {

// Decodes "%" and two hexadecimal digits to a byte; anything else, a malformed escape included,
// is kept as written. "+" stays "+" (this is path decoding, not form decoding).
std::string percent_decode(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace qw::http
