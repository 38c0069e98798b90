/*
 * Checks that timestamps format as fixed-width UTC text, with zero-padded fields and three or six
 * fraction digits.
 */
#include "util/time.h"

#include <gtest/gtest.h>

namespace qw::util {
namespace {

using namespace std::chrono;

TEST(Rfc3339, FixedWidthWithTruncatedMilliseconds) {
  sys_days day = year{2026} / December / 21;
  EXPECT_EQ(format_rfc3339_millis(day + hours{9} + minutes{5} + seconds{7}), "2026-12-21T09:05:07.000Z");
  // 1999 microseconds is 1.999 ms: cutting gives .001, where rounding would give .002.
  EXPECT_EQ(format_rfc3339_millis(day + microseconds{1999}), "2026-12-21T00:00:00.001Z");
  EXPECT_EQ(format_rfc3339_millis(sys_days{year{1970} / January / 1}), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(format_rfc3339_micros(day + microseconds{1999}), "2026-12-21T00:00:00.001999Z");
  EXPECT_EQ(now_rfc3339().size(), 24u);
}

}  // namespace
}  // namespace qw::util
