#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "convert/sheets/workbook.h"

namespace qw::convert {

// Opens a workbook, its format recognised from the content whatever the file's name said: a
// compound file is XLS; a ZIP archive whose main part (or, without a package relationship,
// xl/workbook.*) is binary is XLSB, one in XML is XLSX, XLSM or XLAM; a ZIP archive with
// content.xml is ODS. Bytes of no known format fail with "Cannot detect file format"; a
// recognised workbook that cannot be opened fails with its reader's text.
// REQUIRES: `bytes` outlives the workbook.
std::expected<std::unique_ptr<Workbook>, std::string> open_workbook(std::string_view bytes);

}  // namespace qw::convert
