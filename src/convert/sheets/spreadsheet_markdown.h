#pragma once

#include <expected>
#include <string>

#include "convert/office_conversion.h"
#include "convert/sheets/workbook.h"

namespace qw::convert {

// Every sheet of the workbook, in order, as a Markdown section with one table, and the details
// ("formula_values", "sheets"), with the readers' warnings as "工作表 " + name + "：" + warning. Fails
// with the message the import records: "工作表 " + name + "：" or "工作表 " + name + " 公式：" + the
// reader's text; a table past `limits` fails in the first form.
std::expected<OfficeConversion, std::string> workbook_markdown(Workbook& workbook, const SheetLimits& limits);

}  // namespace qw::convert
