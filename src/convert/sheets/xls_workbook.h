#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "convert/sheets/workbook.h"

namespace qw::convert {

// An XLS workbook: BIFF8 records in the "Workbook" stream of a compound file. Values, shared
// strings split across CONTINUE records, date formats, the 1904 date system, and formulas
// decompiled from their tokens (shared formulas at each cell of their range). Fails for a
// container without a workbook stream, BIFF5 and older, and encrypted workbooks.
// REQUIRES: `bytes` outlives the workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_xls_workbook(std::string_view bytes);

}  // namespace qw::convert
