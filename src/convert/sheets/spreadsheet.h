#pragma once

#include <string_view>

#include "convert/office_conversion.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

// convert_spreadsheet (office_conversion.h) with bounds of the caller's choosing.
OfficeResult convert_spreadsheet(std::string_view bytes, const SheetLimits& limits);

}  // namespace qw::convert
