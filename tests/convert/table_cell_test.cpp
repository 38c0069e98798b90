#include "convert/sheets/table_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::convert {
namespace {

// The size counted ahead must be the size written, or a limit checked on one lets the other past.
TEST(TableCell, CountedBytesAreTheWrittenOnes) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view written;
  };
  const Case cases[] = {
      {"plain and multi-byte", "a中😀", "a中😀"},
      {"escapes and line feed", "|$\n", "\\|\\$<br>"},
      {"stray bytes", "\xFF\x80", "\uFFFD\uFFFD"},
      {"cut sequence, then ASCII", "\xF0\x9F\x98*", "\uFFFD\\*"},
      {"overlong form", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"U+FFFD as stored", "\uFFFD", "\uFFFD"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table_cell_text(c.text), c.written);
    EXPECT_EQ(table_cell_bytes(c.text), c.written.size());
  }
}

}  // namespace
}  // namespace qw::convert
