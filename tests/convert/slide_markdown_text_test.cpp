#include "convert/slides/slide_markdown_text.h"

#include <gtest/gtest.h>

namespace qw::convert {
namespace {

TEST(SlideMarkdownText, CollapsesUnicodeWhiteSpace) {
  struct Case {
    std::string_view text, collapsed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a  b\t\tc  ", "a b c"},
      {"a\vb", "a b"},
      // No-break space, ideographic space and line separator are white space; U+001F and U+200B
      // are not.
      {"a\u00A0b\u3000c\u2028d", "a b c d"},
      {"a\x1F" "b\u200Bc", "a\x1F" "b\u200Bc"},
      {"\u00A0é\u00A0", "é"},
      // Bytes that start no character are kept as they are.
      {"a \xFF  b\xC3", "a \xFF b\xC3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(collapse_white_space(c.text), c.collapsed);
  }
}

TEST(SlideMarkdownText, EscapesTheEightMarkupCharacters) {
  EXPECT_EQ(escape_slide_markdown("*<>[\\]_`"), "\\*\\<\\>\\[\\\\\\]\\_\\`");
  EXPECT_EQ(escape_slide_markdown("a_b c*"), "a\\_b c\\*");
  EXPECT_EQ(escape_slide_markdown("# 1. (x) |y| ~z~"), "# 1. (x) |y| ~z~");
  EXPECT_EQ(escape_slide_markdown(""), "");
  EXPECT_EQ(clean_slide_text("  *a*\t\tb_ "), "\\*a\\* b\\_");
}

}  // namespace
}  // namespace qw::convert
