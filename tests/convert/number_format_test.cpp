/*
 * Checks that date formats are told from plain number formats both by their code text and by their
 * built-in id.
 */
#include "convert/sheets/number_format.h"

#include <gtest/gtest.h>

namespace qw::convert {
namespace {

TEST(NumberFormat, DateCodes) {
  struct Case {
    std::string_view code;
    bool date;
  };
  // A d inside quotes, after a backslash or in [Red] makes no date, while the bracketed [h] does.
  const Case cases[] = {
      {"yyyy-mm-dd", true},  {"h:mm", true},         {"[h]:mm:ss", true},     {"d-mmm-yy", true},
      {"[$-409]mmmm d", true}, {"\"day\" dd", true},  {"General", false},      {"0.00E+00", false},
      {"#,##0.00", false},   {"\"days\" 0", false},   {"[Red]0.00", false},    {"0\\d", false},
      {"_(* #,##0_)", false}, {"@", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
  for (std::uint32_t id : {14u, 22u, 27u, 36u, 45u, 47u, 50u, 58u}) EXPECT_TRUE(is_builtin_date_format(id)) << id;
  // Ids just outside the accepted ones: 13 and 23 flank 14 and 22.
  for (std::uint32_t id : {0u, 13u, 23u, 26u, 37u, 44u, 49u, 59u}) EXPECT_FALSE(is_builtin_date_format(id)) << id;
}

}  // namespace
}  // namespace qw::convert
