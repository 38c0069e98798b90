#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qw::json {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s);

// Writes the UTF-8 form of `cp` at `out` (one to four bytes) and gives its length.
std::size_t put_utf8(char* out, char32_t cp);
void append_utf8(std::string& out, char32_t cp);

// Each maximal ill-formed subsequence becomes U+FFFD.
std::string utf8_lossy(std::string_view s);

// The code point at i, advancing i; a byte that starts no well-formed sequence gives U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);

}  // namespace qw::json
