#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qw::convert {

// Appends each of a slide's warnings to `out` as "幻灯片 n：" + warning, in order.
void format_slide_lines(std::size_t slide_number, const std::vector<std::string>& warnings,
                        std::vector<std::string>& out);

}  // namespace qw::convert
