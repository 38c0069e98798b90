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

}  // namespace
}  // namespace qw::convert
