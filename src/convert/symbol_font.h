#pragma once

#include <string>
#include <string_view>

namespace qw::convert {

// Text written in the Symbol font: old documents put Greek letters and mathematical signs in it
// as plain one-byte codes ("g" drawn as γ), and Word and PowerPoint write the symbols they insert
// as the private-use form U+F000 + code. Both are read through the Adobe Symbol encoding.

// Which characters of a text the Symbol font draws: every one-byte code (the run's font is
// Symbol), or only the private-use forms (Symbol is the run's font for inserted symbols).
enum class SymbolFontScope { every_code, private_use_only };

// Whether a typeface name is the Symbol font (letter case aside).
bool is_symbol_font(std::string_view typeface);

// The character that code `code` (U+0020–U+00FF, or its private-use form U+F020–U+F0FF) draws in
// the Symbol font; any other character, and a code the encoding leaves undefined, unchanged.
char32_t symbol_font_character(char32_t code, SymbolFontScope scope = SymbolFontScope::every_code);

// `text` with each character read through symbol_font_character; a byte that starts no well-formed
// UTF-8 sequence becomes U+FFFD.
std::string symbol_font_text(std::string_view text, SymbolFontScope scope);

}  // namespace qw::convert
