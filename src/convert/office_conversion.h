#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "error/api_error.h"
#include "json/value.h"
#include "records/workspace.h"

namespace qw::convert {

// What the spreadsheet and presentation readers give on success; on failure they give a 422
// "invalid_input" whose message the import records.
struct OfficeConversion {
  records::Content content;
  std::vector<std::string> warnings;
  json::Value details;
};

using OfficeResult = std::expected<OfficeConversion, error::ApiError>;

// The most Markdown one workbook or presentation may become: far above any real file, and a few
// kilobytes that name the same text again and again cannot pass it.
inline constexpr std::uint64_t kMaxOfficeMarkdownBytes = std::uint64_t{256} << 20;

// A workbook (XLS, XLSX, XLSB, ODS) as Markdown tables, one section per sheet.
OfficeResult convert_spreadsheet(std::string_view bytes);

// A presentation (PPTX and its variants, PPT) as Markdown, one section per slide.
OfficeResult convert_presentation(std::string_view bytes);

}  // namespace qw::convert
