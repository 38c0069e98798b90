/*
 * Converts between time_t and the date texts of HTTP headers, in UTC throughout. Formatting writes
 * a single form, while parsing tries three forms in turn and passes the numbers of the first that
 * matches to to_time for range checks and conversion. The weekday must be present in the text but
 * is not compared with the date.
 */
#include "http/date.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace qw::http {

namespace {

constexpr std::array<std::string_view, 7> kWeekdays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The match is case-sensitive. An unknown name gives -1, which to_time refuses, so callers pass
// the result on unchecked.
int month_index(std::string_view name) {
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == name) return static_cast<int>(i);
  }
  return -1;
}

std::optional<std::time_t> to_time(int year, int month, int day, int hour, int minute, int second) {
  // Second 60 is let through for leap seconds; timegm carries it over, so 23:59:60 becomes
  // 00:00:00 of the next day.
  if (month < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return timegm(&utc);
}

}  // namespace

// Written digit by digit from the calendar arithmetic into a buffer that becomes the text at once:
// strftime takes the time-zone lock and reads the locale on every call.
std::string format_http_date(std::time_t when) {
  using namespace std::chrono;
  const sys_seconds at{seconds(when)};
  // floor rounds towards the past, which keeps the time of day non-negative before 1970: -1 gives
  // 31 Dec 1969 and 23:59:59.
  const sys_days day = floor<days>(at);
  const year_month_day date(day);
  const hh_mm_ss time(at - day);
  // The usual text takes 29 characters, and a six-character year makes it 31, so the unchecked
  // writes below stay inside the buffer.
  char text[48];
  char* out = text;
  auto put = [&out](std::string_view part) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  auto two_digits = [&out](long value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
  };
  // c_encoding counts from Sunday as 0, which is the order of kWeekdays; months count from 1,
  // hence the subtraction further down.
  put(kWeekdays[weekday(day).c_encoding()]);
  put(", ");
  two_digits(static_cast<unsigned>(date.day()));
  *out++ = ' ';
  put(kMonths[static_cast<unsigned>(date.month()) - 1]);
  *out++ = ' ';
  int year = static_cast<int>(date.year());
  if (year >= 0 && year <= 9999) {
    // 1994 is written as 19 and 94, and the year 33 as 0033.
    two_digits(year / 100);
    two_digits(year % 100);
  } else {
    put(std::to_string(year));  // a calendar year has six characters at most
  }
  *out++ = ' ';
  two_digits(time.hours().count());
  *out++ = ':';
  two_digits(time.minutes().count());
  *out++ = ':';
  two_digits(time.seconds().count());
  put(" GMT");
  return std::string(text, static_cast<std::size_t>(out - text));
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  std::string copy(text);
  // The widths in the scan formats leave room for the terminating zero: 15 letters here and 3 in
  // `month`.
  char weekday[16] = {};
  char month[4] = {};
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  // sscanf reports 7 fields even when the closing GMT is absent, but %n is then not reached and
  // `used` stays 0. Comparing it with the length therefore rejects both a missing GMT and trailing
  // text. It is cleared before each further attempt.
  int used = 0;
  // IMF-fixdate: Sun, 06 Nov 1994 08:49:37 GMT
  if (std::sscanf(copy.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d GMT%n", weekday, &day, month, &year,
                  &hour, &minute, &second, &used) == 7 &&
      static_cast<std::size_t>(used) == copy.size()) {
    return to_time(year, month_index(month), day, hour, minute, second);
  }
  // RFC 850: Sunday, 06-Nov-94 08:49:37 GMT
  used = 0;
  if (std::sscanf(copy.c_str(), "%15[A-Za-z], %2d-%3s-%2d %2d:%2d:%2d GMT%n", weekday, &day, month,
                  &year, &hour, &minute, &second, &used) == 7 &&
      static_cast<std::size_t>(used) == copy.size()) {
    // Two-digit years split at 70: 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069.
    return to_time(year < 70 ? 2000 + year : 1900 + year, month_index(month), day, hour, minute,
                   second);
  }
  // asctime: Sun Nov  6 08:49:37 1994
  used = 0;
  if (std::sscanf(copy.c_str(), "%3s %3s %d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour,
                  &minute, &second, &year, &used) == 7 &&
      static_cast<std::size_t>(used) == copy.size()) {
    return to_time(year, month_index(month), day, hour, minute, second);
  }
  return std::nullopt;
}

}  // namespace qw::http
