#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "convert/sheets/workbook.h"

namespace qw::convert {

// An XLS workbook: BIFF8 records in the "Workbook" stream of a compound file, or the BIFF5 records
// of Excel 5.0/95 in its "Workbook" or "Book" stream, their byte strings in the workbook's code
// page. Values, shared strings split across CONTINUE records, date formats, the 1904 date system,
// and formulas decompiled from their tokens (shared and array formulas at each cell of their
// range, also where a cell names an inner cell of the range rather than its first; data tables as
// TABLE(row input, column input)), FORMULA records of the older types 0x0206 and 0x0406 included.
// A formula that cannot be decompiled, or whose shared formula is absent, leaves its cell with the
// stored value and no formula text. A cell record that gives no cell (cut short, or of Excel 2.x)
// is counted in a warning of its sheet. Fails for a container without a workbook stream, BIFF4
// and older, and encrypted workbooks.
// REQUIRES: `bytes` outlives the workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_xls_workbook(std::string_view bytes);

}  // namespace qw::convert
