/*
 * Checks how block texts are joined into plain text and how fresh blocks get their text, page and
 * id.
 */
#include "records/block_text.h"

#include <gtest/gtest.h>

namespace qw::records {
namespace {

Content content_of(std::vector<std::string> texts) {
  Content content;
  // Members in braces are set up from left to right, so the id copies text before it is moved
  // away.
  for (std::string& text : texts) content.blocks.push_back(TextBlock{"id-" + text, std::move(text), 3});
  return content;
}

TEST(BlockText, JoinsBlockTextsWithABlankLine) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, ""},
      {{" one "}, " one "},
      {{"a", "", "b"}, "a\n\n\n\nb"},  // empty texts still take their place
  };
  for (const auto& [texts, want] : cases) EXPECT_EQ(blocks_plain_text(content_of(texts)), want);
}

TEST(BlockText, MakesFreshBlocks) {
  Content single = content_from_text("");
  ASSERT_EQ(single.blocks.size(), 1u);
  EXPECT_EQ(single.blocks[0].text, "");
  EXPECT_FALSE(single.blocks[0].page);
  EXPECT_EQ(single.blocks[0].id.size(), 36u);
  EXPECT_FALSE(single.markdown);
  EXPECT_FALSE(single.editor_state);

  auto pages = page_text_blocks({"p1", "", "p3"});
  ASSERT_EQ(pages.size(), 3u);
  // Pages count from 1, and the empty second text keeps its block, so the third stays page 3.
  for (std::uint32_t page = 1; page <= 3; ++page) EXPECT_EQ(pages[page - 1].page, page);
  EXPECT_EQ(pages[1].text, "");
  EXPECT_NE(pages[0].id, pages[1].id);
  EXPECT_NE(pages[1].id, pages[2].id);
}

}  // namespace
}  // namespace qw::records
