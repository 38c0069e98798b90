/*
 * Converts between plain strings and text blocks, joining in one direction and wrapping with fresh
 * identifiers in the other.
 */
#include "records/block_text.h"

#include "util/uuid.h"

namespace qw::records {

std::string blocks_plain_text(const Content& content) {
  std::string text;
  for (std::size_t block_idx = 0; block_idx < content.blocks.size(); ++block_idx) {
    // The separator depends on the index, not on the text so far: "a", "" and "b" give
    // "a\n\n\n\nb".
    if (block_idx > 0) text += "\n\n";
    text += content.blocks[block_idx].text;
  }
  return text;
}

Content content_from_text(std::string text) {
  Content content;
  content.blocks.push_back(TextBlock{util::new_id(), std::move(text), std::nullopt});
  return content;
}

std::vector<TextBlock> page_text_blocks(std::vector<std::string> pages) {
  std::vector<TextBlock> blocks;
  blocks.reserve(pages.size());
  for (std::size_t page_idx = 0; page_idx < pages.size(); ++page_idx) {
    // Index 0 becomes page 1.
    blocks.push_back(TextBlock{util::new_id(), std::move(pages[page_idx]), static_cast<std::uint32_t>(page_idx + 1)});
  }
  return blocks;
}

}  // namespace qw::records
