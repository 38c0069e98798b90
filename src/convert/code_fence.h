#pragma once

#include <string>
#include <string_view>

namespace qw::convert {

// `text` as a Markdown code block tagged `language` (which may be empty): the fence, the tag, a
// line break, the text, a line break, the fence. The fence is three backticks, or one more than
// the text's longest run of backticks when that run is three or longer.
std::string fence_code_block(std::string_view text, std::string_view language);

}  // namespace qw::convert
