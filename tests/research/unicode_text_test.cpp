#include "research/unicode_text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qw::research
