#include "convert/office_conversion.h"

namespace qw::convert {

namespace {

// Until the presentation reader is built, every presentation is one the reader cannot detect,
// and answers as an unreadable file does.
constexpr std::string_view kUndetectedFormat = "Cannot detect file format";

}  // namespace

OfficeResult convert_presentation(std::string_view) {
  return std::unexpected(error::api_error_invalid_input("演示文稿读取：" + std::string(kUndetectedFormat)));
}

}  // namespace qw::convert
