#pragma once

// What every workbook fuzz target checks: a conversion either fails with a message or gives
// valid UTF-8 Markdown within the limits, with one details object per sheet heading.

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/sheets/spreadsheet.h"
#include "util/utf8.h"

namespace qw::convert::fuzzing {

inline void check(bool ok) {
  if (!ok) std::abort();
}

// Small enough that a fuzz run stays fast, large enough for every fixture.
inline constexpr SheetLimits kLimits{200'000, 4 << 20};

inline void check_conversion(std::string_view bytes) {
  OfficeResult result = convert_spreadsheet(bytes, kLimits);
  if (!result) {
    check(!result.error().message.empty());
    return;
  }
  const std::string& markdown = *result->content.markdown;
  check(util::is_valid_utf8(markdown));
  check(markdown.size() <= kLimits.markdown_bytes);
  // A heading starts a line; a cell's text can hold the same words, never a line feed.
  std::size_t headings = markdown.starts_with("## 工作表：") ? 1 : 0;
  for (std::size_t at = markdown.find("\n## 工作表："); at != std::string::npos; at = markdown.find("\n## 工作表：", at + 1)) {
    ++headings;
  }
  check(result->details.find("sheets")->as_array().size() == headings);
}

// The input split at each "\n--part--\n", the pieces named in order; missing pieces are left out.
inline std::vector<std::pair<std::string, std::string>> split_parts(std::string_view input,
                                                                    const std::vector<std::string>& names) {
  constexpr std::string_view kSeparator = "\n--part--\n";
  std::vector<std::pair<std::string, std::string>> parts;
  for (const std::string& name : names) {
    std::size_t end = input.find(kSeparator);
    parts.emplace_back(name, std::string(input.substr(0, end)));
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + kSeparator.size());
  }
  return parts;
}

}  // namespace qw::convert::fuzzing
