#pragma once

#include <string>
#include <vector>

#include "records/workspace.h"

namespace qw::records {

// The texts of the blocks joined by a blank line ("\n\n"); nothing else of the content counts.
// Empty texts still take their place; no blocks give the empty text.
std::string blocks_plain_text(const Content& content);

// One block with a new identifier and `text` unchanged, no page, no markdown, no editor state.
Content content_from_text(std::string text);

// One block per page, each with a new identifier and its page number counting from 1.
std::vector<TextBlock> page_text_blocks(std::vector<std::string> pages);

}  // namespace qw::records
