#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Locale-independent Unicode text operations (ICU's root rules) that every subsystem shares:
// white space, character counts and case. Texts are UTF-8.
namespace qw::util {

// True for the characters with the Unicode White_Space property (U+0009 to U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// `text` without the White_Space characters at either end. A malformed byte is not white space,
// so it stops the trim.
std::string_view trim_white_space(std::string_view text);

// True when nothing remains of `text` once its White_Space characters are trimmed from both ends
// (the empty text included).
bool is_blank(std::string_view text);

// The number of Unicode scalar values (characters) of `text`: neither bytes nor UTF-16 units.
// REQUIRES: `text` is UTF-8; a malformed tail counts one per lead byte.
std::size_t count_scalar_values(std::string_view text);

// The first `limit` Unicode scalar values of `text` (all of it when it has no more).
// REQUIRES: `text` is UTF-8.
std::string_view first_scalar_values(std::string_view text, std::size_t limit);

// The full Unicode lower-case mapping of `text`, independent of any locale: one character may
// become several (U+0130 becomes "i" and U+0307) and a capital sigma that ends a word becomes the
// final sigma. REQUIRES: `text` is UTF-8 (every stored and received text is checked to be).
std::string lowercase(std::string_view text);
// As lowercase, into `out` (replacing what it held), so that a caller mapping many texts reuses
// one buffer.
void lowercase_into(std::string_view text, std::string& out);

}  // namespace qw::util
