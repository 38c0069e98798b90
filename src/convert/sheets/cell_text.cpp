/*
 * Turns cell values into the plain text a Markdown table shows. A visitor over the value's
 * alternatives sends numbers to the decimal writer and date serials to the calendar code, falling
 * back to the decimal writer when a serial gives no date; text and error codes pass through as
 * they are. Escaping is a separate step, which cell_value_text leaves to its caller. Column
 * lettering stands apart from the rest. The functions share no mutable state, so calls may come in
 * any order.
 */
#include "convert/sheets/cell_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace qw::convert {

namespace {

constexpr std::int64_t kMillisecondsPerDay = 86'400'000;

// Days from 1970-01-01 to a civil date; Howard Hinnant's days_from_civil, inverted below.
struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Counts from 1 March of year 0, so that a leap day falls at the end of its counted year, and
// splits the count into 400-year eras of 146097 days.
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  // Division truncates toward zero, so negative days are shifted first to round down; doe then
  // stays within 0 to 146096.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365: doe 1460, the 29 February ending the fourth
  // year, gives 1459 / 365 = 3 and not 4.
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days: doy 31 gives 157 / 153 = 1,
  // April, and the next line gives day 1.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned day = doy - (153 * mp + 2) / 5 + 1;
  unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the counted year but belong to the next civil one.
  return {year + (month <= 2), month, day};
}

// Days from 1970-01-01 to the epochs: 1899-12-31 (day 0 of the 1900 system before its phantom
// leap day), 1899-12-30 (the same system from 1 March 1900 on) and 1904-01-01.
constexpr std::int64_t kEpoch1900 = -25568;
constexpr std::int64_t kEpoch1900AfterLeap = -25569;
constexpr std::int64_t kEpoch1904 = -24107;

// The integer d1.d2… × 10^exponent of its significant digits d1 d2 …, as many as exponent + 1 at
// most, written without exponent: the digits, then zeros.
std::string plain_integer(bool negative, std::string_view digits, int exponent) {
  std::string text = negative ? "-" : "";
  text += digits;
  // More digits than exponent + 1 would wrap this unsigned count. For 1e20 it appends 20 zeros to
  // "1".
  text.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  return text;
}

}  // namespace

std::string number_text(double number) {
  if (number == 0) return "0";
  char buffer[400];  // the longest fixed form, 5e-324's, takes 326 characters
  if (!std::isfinite(number)) {
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return std::string(buffer, result.ptr);
  }
  // Below 2^53 every integer digit counts, so fixed notation's shortest form is the shortest round
  // trip. From 2^53 on it writes every binary digit (2^64 as 18446744073709551616): the shortest
  // digits come from the scientific form ("1.8446744073709552e+19") and are laid out here.
  if (std::fabs(number) < 0x1p53) {
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
  }
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view written(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t exponent_at = written.find('e');
  // The exponent is at least 15 here, so its sign is a plus, which from_chars would not accept.
  std::string_view exponent_text = written.substr(exponent_at + 2);  // past "e+"
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  char digits[32];
  std::size_t count = 0;
  for (char c : written.substr(0, exponent_at)) {
    if (c >= '0' && c <= '9') digits[count++] = c;
  }
  return plain_integer(number < 0, std::string_view(digits, count), exponent);
}

std::optional<std::string> date_time_text(double serial, bool date1904) {
  // The upper bound also keeps the product below within 64 bits; the exact end of year 9999 is
  // checked on the date itself.
  if (!std::isfinite(serial) || serial < 0 || serial > 3e6) return std::nullopt;
  // Rounds before splitting off the day, so a carry reaches the date: 1.999999999 becomes day 2 at
  // 00:00:00, not day 1 at 24:00:00.
  auto total = static_cast<std::int64_t>(std::llround(serial * kMillisecondsPerDay));
  std::int64_t day = total / kMillisecondsPerDay;
  std::int64_t milliseconds = total % kMillisecondsPerDay;
  CivilDate date;
  if (date1904) {
    date = civil_from_days(kEpoch1904 + day);
  } else if (day == 60) {
    // No real calendar has this day, so civil_from_days cannot give it.
    date = {1900, 2, 29};
  } else {
    // Serial 59 gives 28 February 1900 and serial 61 gives 1 March, the later epoch making up for
    // the phantom day.
    date = civil_from_days((day < 60 ? kEpoch1900 : kEpoch1900AfterLeap) + day);
  }
  if (date.year > 9999) return std::nullopt;
  std::int64_t seconds = milliseconds / 1000;
  char buffer[48];
  int length = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02lld:%02lld:%02lld",
                             static_cast<long long>(date.year), date.month, date.day,
                             static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                             static_cast<long long>(seconds % 60));
  std::string text(buffer, static_cast<std::size_t>(length));
  // A fraction other than zero has a nonzero digit, where the trimming loop stops: 500 gives ".5",
  // 5 gives ".005".
  if (std::int64_t fraction = milliseconds % 1000; fraction != 0) {
    std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(fraction));
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text;
}

std::string cell_value_text(const CellValue& value) {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const CellNumber& n) const { return number_text(n.value); }
    std::string operator()(const CellBool& b) const { return b.value ? "true" : "false"; }
    std::string operator()(const CellText& t) const { return t.text; }
    std::string operator()(const CellDateTime& d) const {
      auto text = date_time_text(d.serial, d.date1904);
      return text ? *text : number_text(d.serial);
    }
    std::string operator()(const CellIsoText& t) const { return t.text; }
    std::string operator()(const CellError& e) const { return e.code; }
  };
  return std::visit(Visitor{}, value);
}

std::string escape_table_cell(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte is sound for UTF-8, as bytes of multi-byte characters never equal an ASCII
  // one.
  for (char c : text) {
    switch (c) {
      case '\n':
        out += "<br>";
        break;
      case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '|': case '$':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string column_letters(std::uint32_t column) {
  std::string reversed;
  std::uint64_t index = column;
  while (true) {
    reversed += static_cast<char>('A' + index % 26);
    if (index < 26) break;
    // There is no zero digit, hence the minus one: 26 gives "A", then 26 / 26 - 1 = 0 gives the
    // second "A" of "AA".
    index = index / 26 - 1;
  }
  return {reversed.rbegin(), reversed.rend()};
}

}  // namespace qw::convert
