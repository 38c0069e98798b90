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
// range, data tables as TABLE(row input, column input)). A formula that cannot be decompiled, or
// whose shared formula is absent, leaves its cell with the stored value and no formula text.
// Fails for a container without a workbook stream, BIFF4 and older, and encrypted workbooks.
// REQUIRES: `bytes` outlives the workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_xls_workbook(std::string_view bytes);

}  // namespace qw::convert
