/*
 * Adds cells to a SheetBuilder until one of its two limits, cells kept or Markdown bytes, refuses
 * the next. The counts carry over from one add() to the next, so a test can fill a limit exactly
 * and then read the error of the add that passes it. A refusal comes back as the result of add(),
 * with a kind and a text.
 */
#include "convert/sheets/workbook.h"

#include <gtest/gtest.h>

namespace qw::convert {
namespace {

TEST(SheetBuilder, StopsAtTheCellLimitAndSkipsEmptyCells) {
  SheetLimits limits{2, 1000};
  SheetBuilder builder(limits);
  EXPECT_TRUE(builder.add({0, 0, CellNumber{1}, {}}).has_value());
  EXPECT_TRUE(builder.add({0, 1, {}, {}}).has_value());  // neither value nor formula: not kept
  EXPECT_TRUE(builder.add({0, 2, {}, "A1"}).has_value());
  auto third = builder.add({0, 3, CellBool{true}, {}});
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().kind, SheetError::Kind::values);
  EXPECT_EQ(third.error().text, "table too large: more than 2 cells");
  // The empty cell took no slot and the refused one was not stored.
  EXPECT_EQ(builder.take().cells.size(), 2u);
}

TEST(SheetBuilder, CountsShownTextAgainstTheMarkdownLimit) {
  SheetLimits limits{100, 10};
  SheetBuilder builder(limits);
  EXPECT_TRUE(builder.add({0, 0, CellText{"abcd"}, "==x"}).has_value());  // 4 + 1: leading "=" are not shown
  EXPECT_TRUE(builder.add({0, 1, CellText{"abcde"}, {}}).has_value());     // 10 in all
  auto over = builder.add({0, 2, CellText{"z"}, {}});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().text, "Markdown too large: more than 10 bytes");
}

// Texts count as the table writes them, whatever kind of value holds them.
TEST(SheetBuilder, CountsTextAsWritten) {
  struct Case {
    std::string_view name;
    CellValue value;
    std::string formula;
    std::uint64_t written;
  };
  // Two stray bytes become two U+FFFD of 3 bytes each, a cut sequence only one. In "a\n*" the line
  // feed is written as 4 bytes and the star as 2, so 1 + 4 + 2 = 7. The formula loses its "=",
  // leaving 2 + 2 + 3 = 7; the number beside it adds nothing.
  const Case cases[] = {
      {"bytes that are not UTF-8", CellText{"\xFF\xFF"}, {}, 6},
      {"a cut sequence", CellText{"\xE4\xB8"}, {}, 3},
      {"line feed and escapes", CellText{"a\n*"}, {}, 7},
      {"ISO date", CellIsoText{"2024-03-05"}, {}, 10},
      {"error code", CellError{"#N/A"}, {}, 4},
      {"formula", CellNumber{1}, "=A1*\xC0", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetLimits fits{100, c.written};
    EXPECT_TRUE(SheetBuilder(fits).add({0, 0, c.value, c.formula}).has_value());
    SheetLimits short_by_one{100, c.written - 1};
    auto over = SheetBuilder(short_by_one).add({0, 0, c.value, c.formula});
    // error() may be read only after a failed add(), and continue lets the remaining cases run.
    if (over.has_value()) {
      ADD_FAILURE() << "fits one byte short";
      continue;
    }
    EXPECT_EQ(over.error().text, "Markdown too large: more than " + std::to_string(c.written - 1) + " bytes");
  }
}

}  // namespace
}  // namespace qw::convert
