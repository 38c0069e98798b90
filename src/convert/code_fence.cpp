/*
 * Wraps text in a Markdown fence that no backtick run inside the text is long enough to close.
 */
#include "convert/code_fence.h"

#include <algorithm>

namespace qw::convert {

std::string fence_code_block(std::string_view text, std::string_view language) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // A longest run of 2 gives 3 backticks, 3 gives 4.
  std::string fence(longest >= 3 ? longest + 1 : 3, '`');
  std::string block;
  block.reserve(2 * fence.size() + language.size() + text.size() + 2);
  block.append(fence).append(language).append("\n").append(text).append("\n").append(fence);
  return block;
}

}  // namespace qw::convert
