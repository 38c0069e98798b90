#pragma once

#include <string>
#include <string_view>

namespace qw::http {

// Decodes "%" and two hexadecimal digits to a byte; anything else, a malformed escape included,
// is kept as written. "+" stays "+" (this is path decoding, not form decoding).
std::string percent_decode(std::string_view text);

}  // namespace qw::http
