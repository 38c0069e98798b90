#include "research/unicode_text.h"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>
#include <string>

namespace qw::research {
namespace {

TEST(IsBlank, WhiteSpaceProperty) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case kCases[] = {
      {"", true},
      {" \t\n\r\v\f", true},
      {"\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9", true},
      {"\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80", true},  // U+202F, U+205F, U+3000
      {"\xE2\x80\x8B", false},                          // U+200B zero width space is not White_Space
      {"  a  ", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_blank(c.text), c.want);
  }
}

TEST(Lowercase, FullMappingWithoutLocale) {
  struct Case {
    std::string text, want;
  };
  const Case kCases[] = {
      {"ABC xAbCx", "abc xabcx"},
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},                      // ÉTÉ
      {"\xC4\xB0", "i\xCC\x87"},                                      // İ: two characters, no Turkish rule
      {"I", "i"},                                                     // not the dotless i
      {"\xCE\xA3\xCE\x91\xCE\xA3", "\xCF\x83\xCE\xB1\xCF\x82"},       // ΣΑΣ: final sigma at the end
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
}  // namespace qw::research
