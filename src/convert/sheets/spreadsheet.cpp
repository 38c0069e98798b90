/*
 * Runs the whole conversion in two steps, opening the workbook and rendering its sheets, and turns
 * a failure of either into an invalid-input error. Only open failures get a lead here, since
 * rendering failures already name their sheet.
 */
#include "convert/sheets/spreadsheet.h"

#include "convert/sheets/open_workbook.h"
#include "convert/sheets/spreadsheet_markdown.h"

namespace qw::convert {

OfficeResult convert_spreadsheet(std::string_view bytes, const SheetLimits& limits) {
  auto workbook = open_workbook(bytes);
  if (!workbook) return std::unexpected(error::api_error_invalid_input("工作簿读取：" + workbook.error()));
  auto conversion = workbook_markdown(**workbook, limits);
  if (!conversion) return std::unexpected(error::api_error_invalid_input(std::move(conversion.error())));
  return std::move(*conversion);
}

OfficeResult convert_spreadsheet(std::string_view bytes) { return convert_spreadsheet(bytes, SheetLimits{}); }

}  // namespace qw::convert
