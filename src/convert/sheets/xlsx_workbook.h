#pragma once

#include <expected>
#include <memory>
#include <string>

#include "convert/package/zip_reader.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

// An XLSX, XLSM or XLAM workbook: SpreadsheetML parts in a ZIP archive. Shared strings (rich runs
// joined, phonetic runs skipped), inline strings, cached formula results of each type, date
// formats from the styles, the 1904 date system, and formulas as stored; a shared formula's other
// cells get the first cell's formula with its relative references moved to them.
std::expected<std::unique_ptr<Workbook>, std::string> open_xlsx_workbook(ZipReader archive);

}  // namespace qw::convert
