#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/office_conversion.h"

namespace qw::convert {

// Appends each of a slide's warnings to `out` as "幻灯片 n：" + warning, in order.
void format_slide_lines(std::size_t slide_number, const std::vector<std::string>& warnings,
                        std::vector<std::string>& out);

// convert_presentation with its own bound on the Markdown (256 MiB otherwise), which the slides'
// titles and warnings count against too: past it the conversion fails with
// "演示文稿读取：Markdown too large: more than N bytes".
OfficeResult convert_presentation(std::string_view bytes, std::uint64_t max_markdown_bytes);

}  // namespace qw::convert
