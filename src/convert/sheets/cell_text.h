#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "convert/sheets/workbook.h"

namespace qw::convert {

// The text a cell's value shows in the table, before escaping: numbers in the shortest decimal
// form that reads back the same, never in exponent form; booleans "true"/"false"; date-times as
// "YYYY-MM-DD hh:mm:ss[.fff]", or the serial itself when it names no date; empty cells as "".
std::string cell_value_text(const CellValue& value);

// The shortest round-trip decimal of a finite number without exponent (3.0 → "3", 1e20 →
// "100000000000000000000", 2^64 → "18446744073709552000"); negative zero gives "0", the others
// "inf", "-inf" and "nan".
std::string number_text(double number);

// A serial date-time as text, or none when the serial names no date from year 0 to 9999. In the
// 1900 system serial 60 is the 29 February 1900 that the system counts, and serials below 1 fall on
// its day 0, 31 December 1899. The time is rounded to the millisecond.
std::optional<std::string> date_time_text(double serial, bool date1904);

// The text made safe for a Markdown table cell: a line feed becomes "<br>" and each of
// \ ` * _ [ ] < > | $ gets a backslash in front.
std::string escape_table_cell(std::string_view text);

// Excel-style letters of a column counted from 0: A … Z, AA, AB, ….
std::string column_letters(std::uint32_t column);

}  // namespace qw::convert
