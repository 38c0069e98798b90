#include "http/date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qw::http {
namespace {

// Day, month and leap-year edges, each written in the HTTP date form and read back.
TEST(HttpDate, WritesTheHttpFormAndReadsItBack) {
  const std::vector<std::pair<std::time_t, std::string>> cases{
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {86399, "Thu, 01 Jan 1970 23:59:59 GMT"},
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},
      {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
      {1798675199, "Wed, 30 Dec 2026 23:59:59 GMT"},
      {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
  };
  // Twice over, in turn: the text kept from one call must never answer for another time.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [when, text] : cases) {
      EXPECT_EQ(format_http_date(when), text) << when;
      EXPECT_EQ(format_http_date(when), text) << when;
      EXPECT_EQ(parse_http_date(text), when) << text;
    }
  }
}

// The last second of 2016 was a leap second. Time since the epoch counts none, so 23:59:60 reads
// as the moment 2017 began, in each of the three forms; second 61 is no time of day.
TEST(HttpDate, ReadsLeapSecondsInEveryForm) {
  const std::vector<std::pair<std::string, std::optional<std::time_t>>> cases{
      {"Sat, 31 Dec 2016 23:59:60 GMT", 1483228800},
      {"Saturday, 31-Dec-16 23:59:60 GMT", 1483228800},
      {"Sat Dec 31 23:59:60 2016", 1483228800},
      {"Sat, 31 Dec 2016 23:59:61 GMT", std::nullopt},
  };
  for (const auto& [text, when] : cases) EXPECT_EQ(parse_http_date(text), when) << text;
}

}  // namespace
}  // namespace qw::http
