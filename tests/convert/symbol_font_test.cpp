#include "convert/symbol_font.h"

#include <gtest/gtest.h>

namespace qw::convert {
namespace {

struct Case {
  char32_t code;
  SymbolFontScope scope;
  char32_t drawn;
};

constexpr auto kEvery = SymbolFontScope::every_code;
constexpr auto kPrivateUse = SymbolFontScope::private_use_only;

// Points of the published encoding, both forms of a code, and what stays as it is.
const Case kCases[] = {
    {U'g', kEvery, U'γ'}, {U'b', kEvery, U'β'}, {U'm', kEvery, U'μ'}, {U'a', kEvery, U'α'},
    {U'G', kEvery, U'Γ'}, {U'D', kEvery, U'Δ'}, {U'W', kEvery, U'Ω'}, {U'j', kEvery, U'ϕ'},
    {0xB1, kEvery, U'±'}, {0xA3, kEvery, U'≤'}, {0xB3, kEvery, U'≥'}, {0xB4, kEvery, U'×'},
    {0xB9, kEvery, U'≠'}, {0xBB, kEvery, U'≈'}, {0xA5, kEvery, U'∞'}, {0xD6, kEvery, U'√'},
    {0xE5, kEvery, U'∑'}, {0xF2, kEvery, U'∫'}, {U'-', kEvery, U'−'}, {U'"', kEvery, U'∀'},
    {U' ', kEvery, U' '}, {U'1', kEvery, U'1'}, {U'(', kEvery, U'('},
    // The private-use forms Word and PowerPoint write for inserted symbols.
    {0xF067, kEvery, U'γ'}, {0xF020, kEvery, U' '}, {0xF0B1, kEvery, U'±'},
    {0xF067, kPrivateUse, U'γ'}, {0xF020, kPrivateUse, U' '},
    // Only the private-use forms, when Symbol is the font of inserted symbols alone.
    {U'g', kPrivateUse, U'g'}, {0xB1, kPrivateUse, 0xB1},
    // Control codes, undefined codes and characters outside the encoding stay.
    {U'\r', kEvery, U'\r'}, {0x0B, kEvery, 0x0B}, {0x7F, kEvery, 0x7F}, {0x80, kEvery, 0x80},
    {0xFF, kEvery, 0xFF}, {0xF0FF, kEvery, 0xF0FF}, {0xF01F, kEvery, 0xF01F}, {0xF100, kEvery, 0xF100},
    {U'γ', kEvery, U'γ'}, {0x100, kEvery, 0x100},
};

TEST(SymbolFont, CharacterTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code));
    EXPECT_EQ(static_cast<unsigned>(symbol_font_character(c.code, c.scope)), static_cast<unsigned>(c.drawn));
  }
}

TEST(SymbolFont, TextKeepsWhatTheEncodingLeaves) {
  EXPECT_EQ(symbol_font_text("MIP-1b secretion\r", kEvery), "ΜΙΠ−1β σεχρετιον\r");
  EXPECT_EQ(symbol_font_text("IFN-\uF067 g", kPrivateUse), "IFN-γ g");
  EXPECT_EQ(symbol_font_text("≤ \xFF", kEvery), "≤ \uFFFD");
}

TEST(SymbolFont, FontName) {
  EXPECT_TRUE(is_symbol_font("Symbol"));
  EXPECT_TRUE(is_symbol_font("SYMBOL"));
  EXPECT_FALSE(is_symbol_font("Symbol MT"));
  EXPECT_FALSE(is_symbol_font("Wingdings"));
  EXPECT_FALSE(is_symbol_font(""));
}

}  // namespace
}  // namespace qw::convert
