/*
 * Formats system clock times as UTC text with a fixed number of fraction digits. Both public
 * formats share one helper and differ only in the digit count.
 */
#include "util/time.h"

#include <cstdio>

namespace qw::util {
namespace {

// Writes the date and time to the second, then `digits` fraction digits truncated from `when`.
std::string format_utc(std::chrono::system_clock::time_point when, int digits) {
  using namespace std::chrono;
  auto micros = time_point_cast<microseconds>(when);
  // Rounds down rather than toward zero, so a time before 1970 falls in its own day and the time
  // of day is never negative.
  auto day = floor<days>(micros);
  year_month_day date{day};
  hh_mm_ss clock{micros - day};
  long long fraction = clock.subseconds().count();  // microseconds
  // Cuts instead of rounding: 5999 microseconds become 5, printed as "005" because `digits` is
  // also the zero-padded width.
  if (digits == 3) fraction /= 1000;
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld.%0*lldZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()), digits, fraction);
  return text;
}

}  // namespace

std::string format_rfc3339_millis(std::chrono::system_clock::time_point when) { return format_utc(when, 3); }

std::string format_rfc3339_micros(std::chrono::system_clock::time_point when) { return format_utc(when, 6); }

std::string now_rfc3339() { return format_rfc3339_millis(std::chrono::system_clock::now()); }

}  // namespace qw::util
