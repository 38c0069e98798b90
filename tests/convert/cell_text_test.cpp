/*
 * Tests the functions that turn spreadsheet cell values into text: numbers, serial dates, the
 * remaining value kinds, the escaping for a table cell and the letters of a column. They are plain
 * functions without shared state, so most tests are tables of inputs and exact outputs.
 */
#include "convert/sheets/cell_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace qw::convert {
namespace {

TEST(NumberText, ShortestWithoutExponent) {
  struct Case {
    double number;
    std::string text;
  };
  // For example 0x1p60 is 1152921504606846976, but the 16 digits 1152921504606847 already read
  // back as the same double, so three zeros follow them. Negative zero loses its sign.
  const Case cases[] = {{3.0, "3"},       {1e20, "100000000000000000000"}, {0.1, "0.1"}, {-2.5, "-2.5"},
                        {1e-7, "0.0000001"}, {-0.0, "0"},                   {123456789.125, "123456789.125"},
                        {0.30000000000000004, "0.30000000000000004"},
                        // From 2^53 on a double's binary digits are no longer all significant:
                        // the shortest digits that read back, then zeros.
                        {9007199254740992.0, "9007199254740992"},
                        {0x1p60, "1152921504606847000"},
                        {18446744073709551616.0, "18446744073709552000"},
                        {1.9999999991653392e19, "19999999991653392000"},
                        {-1.9999999991653392e19, "-19999999991653392000"},
                        {1.2345678e142, "12345678" + std::string(135, '0')},
                        {5e-324, "0." + std::string(323, '0') + "5"},
                        {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const Case& c : cases) EXPECT_EQ(number_text(c.number), c.text) << c.text;
}

TEST(DateTimeText, BothDateSystems) {
  struct Case {
    double serial;
    bool date1904;
    std::optional<std::string_view> text;
  };
  // The whole part of a serial counts days and the fraction is the time of day, so .25 is 06:00.
  // The two systems lie 1462 days apart: 2024-03-05 is 45356 in one and 43894 in the other. 1904
  // really had a leap day, so serial 60 is March 1 there without a special case. Negative, NaN and
  // past-9999 serials give no text.
  const Case cases[] = {
      {1, false, "1900-01-01 00:00:00"},
      {59, false, "1900-02-28 00:00:00"},
      {60, false, "1900-02-29 00:00:00"},  // the leap day the 1900 system counts
      {61, false, "1900-03-01 00:00:00"},
      {0, false, "1899-12-31 00:00:00"},
      {0.75, false, "1899-12-31 18:00:00"},
      {45356.25, false, "2024-03-05 06:00:00"},
      {45356.5 + 0.25 / 86400, false, "2024-03-05 12:00:00.25"},
      {45356.5 + 0.123 / 86400, false, "2024-03-05 12:00:00.123"},
      // Half a millisecond before midnight rounds into the next day.
      {45356.0 - 0.0004 / 86400, false, "2024-03-05 00:00:00"},
      {2958465.5, false, "9999-12-31 12:00:00"},
      {2958466, false, std::nullopt},
      {-1, false, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), false, std::nullopt},
      {0, true, "1904-01-01 00:00:00"},
      {60, true, "1904-03-01 00:00:00"},
      {43894.5, true, "2024-03-05 12:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    EXPECT_EQ(date_time_text(c.serial, c.date1904), c.text);
  }
  // A serial that has no date falls back to its number as text instead of an empty cell.
  EXPECT_EQ(cell_value_text(CellDateTime{-1.5, false}), "-1.5");
}

TEST(CellValueText, EachKind) {
  EXPECT_EQ(cell_value_text(CellValue{}), "");
  EXPECT_EQ(cell_value_text(CellBool{true}), "true");
  EXPECT_EQ(cell_value_text(CellBool{false}), "false");
  // The pipe passes through unchanged, since escaping is the separate step of escape_table_cell.
  EXPECT_EQ(cell_value_text(CellText{"a|b"}), "a|b");
  EXPECT_EQ(cell_value_text(CellIsoText{"PT1H"}), "PT1H");
  EXPECT_EQ(cell_value_text(CellError{"#N/A"}), "#N/A");
}

TEST(EscapeTableCell, TenCharactersAndLineFeeds) {
  EXPECT_EQ(escape_table_cell("\\`*_[]<>|$"), "\\\\\\`\\*\\_\\[\\]\\<\\>\\|\\$");
  // Only the line feed is replaced; a carriage return before it stays. The brackets of the
  // inserted tag must not be escaped themselves.
  EXPECT_EQ(escape_table_cell("a\nb\r\nc"), "a<br>b\r<br>c");
  EXPECT_EQ(escape_table_cell("#+-!(){}~中"), "#+-!(){}~中");
}

TEST(ColumnLetters, BijectiveBase26) {
  struct Case {
    std::uint32_t column;
    std::string_view letters;
  };
  // Columns count from zero, but the letters have no zero digit: A is 1 and Z is 26. Column 16383
  // is thus 16384 = 24 * 676 + 6 * 26 + 4, which reads X, F, D.
  const Case cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"},
                        {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
  for (const Case& c : cases) EXPECT_EQ(column_letters(c.column), c.letters) << c.column;
}

}  // namespace
}  // namespace qw::convert
