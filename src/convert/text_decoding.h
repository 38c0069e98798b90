#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qw::convert {

// The text of a file's bytes, or none when they are not text in a supported form. A byte-order
// mark decides first (EF BB BF UTF-8, FF FE UTF-16LE, FE FF UTF-16BE; the mark is dropped and the
// rest must decode strictly, unpaired surrogates and odd lengths included). Without a mark, a zero
// byte anywhere means not text, and otherwise the bytes must be valid UTF-8. No charset guessing;
// the empty file is the empty text.
std::optional<std::string> decode_text(std::string_view bytes);

}  // namespace qw::convert
