#include "convert/office_conversion.h"

namespace qw::convert {

namespace {

// Until the workbook reader is built, every workbook is one the reader cannot detect, and answers
// as an unreadable file does.
constexpr std::string_view kUndetectedFormat = "Cannot detect file format";

}  // namespace

OfficeResult convert_spreadsheet(std::string_view) {
  return std::unexpected(error::api_error_invalid_input("工作簿读取：" + std::string(kUndetectedFormat)));
}

}  // namespace qw::convert
