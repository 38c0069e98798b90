#include "util/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <string>

namespace qw::util {
namespace {

TEST(WhiteSpace, TrimAndBlankFollowTheWhiteSpaceProperty) {
  struct Case {
    std::string text, trimmed;
  };
  const Case kCases[] = {
      {"", ""},
      {" \t\n\r\v\f", ""},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", ""},
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", ""},  // U+202F, U+205F, U+3000
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},              // U+200B is not White_Space
      {"\xEF\xBB\xBF x", "\xEF\xBB\xBF x"},          // nor is U+FEFF
      {"  a  b  ", "a  b"},
      {"\xE3\x80\x80\xE9\x97\xAE\xC2\xA0", "\xE9\x97\xAE"},          // U+3000 问 U+00A0
      {"\xC2\xA0\xF0\x9F\x98\x80\xE3\x80\x80", "\xF0\x9F\x98\x80"},  // four-byte character kept
      {"\xE3\x80\x80\xE2\x80\x8B\xE3\x80\x80", "\xE2\x80\x8B"},
      {" \xA0 ", "\xA0"},  // a stray byte stops the trim
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
    EXPECT_EQ(is_blank(c.text), c.trimmed.empty());
  }
}

TEST(WhiteSpace, SingleCharacters) {
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u2029',
                     U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\u180E', U'\uFEFF', U'\u3001', U'\U0001F600'}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(CountScalarValues, CountsCharactersNotBytesOrUtf16Units) {
  struct Case {
    std::string text;
    std::size_t want;
  };
  const Case kCases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE4\xB8\xAD\xE6\x96\x87", 2},                   // 中文: 6 bytes
      {"\xF0\x9F\x98\x80", 1},                           // U+1F600: 2 UTF-16 units
      {"a\xE3\x80\x82\xF0\x9F\x91\x8D\xEF\xBC\x8C", 4},  // a。👍，
      {"e\xCC\x81", 2},                                  // e + combining acute: two scalars
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(count_scalar_values(c.text), c.want);
  }
}

TEST(FirstScalarValues, CutsAtCharacterBoundaries) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const Case kCases[] = {
      {"", 3, ""},
      {"abc", 0, ""},
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"\xE4\xB8\xAD\xE6\x96\x87", 1, "\xE4\xB8\xAD"},          // 中 of 中文: never half a character
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},              // U+1F600 is one scalar
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(first_scalar_values(c.text, c.limit), c.want);
  }
}

TEST(Lowercase, FullMappingWithoutLocale) {
  struct Case {
    std::string text, want;
  };
  const Case kCases[] = {
      {"ABC xAbCx", "abc xabcx"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                      // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                                       // İ: two characters, no Turkish rule
      {"I", "i"},                                                      // not the dotless i
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},        // ΣΑΣ: final sigma at the end
      {"\xCE\xA3 \xCE\xB1\xCE\xA3 x", "\xCF\x83 \xCE\xB1\xCF\x82 x"},  // a lone Σ is not final
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lowercase(c.text), c.want);
  }
}

// ICU's own mapping of the whole text, the reference the piecewise mapping must equal.
std::string icu_lowercase(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), ucasemap_close);
  std::string out(text.size() * 3 + 16, '\0');
  std::int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<std::int32_t>(out.size()), text.data(),
                                        static_cast<std::int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Every code point, in runs between ASCII letters and punctuation, maps as ICU maps the whole text:
// ASCII and the characters that do not change are mapped apart from ICU, the rest one by one.
TEST(Lowercase, EqualsIcuOnEveryCodePoint) {
  std::size_t runs = 0;
  for (UChar32 first = 0x80; first <= 0x10FFFF; first += 500) {
    std::string text = "Ab. ";
    for (UChar32 c = first; c < first + 500 && c <= 0x10FFFF; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char bytes[4];
      std::int32_t length = 0;
      U8_APPEND_UNSAFE(bytes, length, c);
      text.append(bytes, static_cast<std::size_t>(length));
      if (c % 7 == 0) text += "Q'z";
    }
    SCOPED_TRACE(first);
    ASSERT_EQ(lowercase(text), icu_lowercase(text));
    ++runs;
  }
  EXPECT_GT(runs, 2000u);
}

// ASCII is mapped sixteen bytes at a time: every ASCII byte, the letters' neighbours '@' and '['
// included, must map right wherever it falls in those blocks, with a character beyond ASCII (one
// that stays, one that changes, one of four bytes that changes) anywhere among them.
TEST(Lowercase, AsciiBlocksAroundOtherCharacters) {
  std::string all_ascii;
  for (int byte = 0; byte < 0x80; ++byte) all_ascii += static_cast<char>(byte);
  const std::string kOthers[] = {"\xC3\xA9", "\xC3\x89", "\xE4\xB8\xAD", "\xF0\x90\x90\x80", "\xC4\xB0"};
  for (std::size_t before = 0; before <= 40; ++before) {
    for (const std::string& other : kOthers) {
      const std::string text = all_ascii.substr(before % 64, before) + other + all_ascii.substr(before, 37) + all_ascii;
      SCOPED_TRACE(::testing::PrintToString(text));
      ASSERT_EQ(lowercase(text), icu_lowercase(text));
    }
  }
}

// The capital sigma depends on its neighbours, ASCII ones included: the final form only at the end
// of a word.
TEST(Lowercase, SigmaTakesItsContextFromTheWholeText) {
  const std::string kTexts[] = {"A\xCE\xA3", "A\xCE\xA3 b", "A\xCE\xA3" "b", "\xCE\xA3" "a", "A.\xCE\xA3.", "ÉΣ,ΣΑ"};
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(lowercase(text), icu_lowercase(text));
  }
  EXPECT_EQ(lowercase("A\xCE\xA3 b"), "a\xCF\x82 b");  // final sigma
  EXPECT_EQ(lowercase("A\xCE\xA3" "b"), "a\xCF\x83" "b");  // ordinary small sigma
}

// One buffer serves many texts: what it held before never shows through.
TEST(Lowercase, IntoReusesTheBuffer) {
  std::string out = std::string(100, 'x');
  lowercase_into("AB\xC4\xB0", out);
  EXPECT_EQ(out, "abi\xCC\x87");
  lowercase_into("", out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace qw::util
