#pragma once

#include <string>
#include <string_view>

// Locale-independent Unicode text operations (ICU's root rules), for the checks and the search
// that ignore white space or case.
namespace qw::research {

// True when nothing remains of `text` once the characters with the Unicode White_Space property
// are removed from both ends (the empty text included).
bool is_blank(std::string_view text);

// The full Unicode lower-case mapping of `text`, independent of any locale: one character may
// become several (U+0130 becomes "i" and U+0307) and a capital sigma that ends a word becomes the
// final sigma. REQUIRES: `text` is UTF-8 (every stored and received text is checked to be).
std::string lowercase(std::string_view text);
// As lowercase, into `out` (replacing what it held), so that a caller mapping many texts reuses
// one buffer.
void lowercase_into(std::string_view text, std::string& out);

}  // namespace qw::research
