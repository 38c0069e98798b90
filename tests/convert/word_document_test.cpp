#include "convert/word_document.h"

#include <gtest/gtest.h>

#include "support/source_file.h"

namespace qw::convert {
namespace {

struct Case {
  std::string_view fixture;
  std::string_view text;     // when it reads
  std::string_view failure;  // when it fails: the whole message, or its start when ending in "…"
};

const Case kCases[] = {
    {"two_paragraphs.docx", "x\ny\n", ""},
    // Tabs, breaks, the predefined entities and both kinds of character reference; table cells
    // end in a tab and rows in a line break; text outside "t" elements is ignored.
    {"tabs_breaks.docx", "a\tb \nc & 中中\nc1\n\tc2\n\t\nend\n", ""},
    {"doctype_unused.docx", "x\n", ""},
    {"symbol_font.docx", "MIP-1β secretion\nIFN-γβ\ng g\nμ ± ≤ ≥\n", ""},
    // Part names ignore letter case: the body stored as "Word/Document.XML".
    {"letter_case.docx", "cased\n", ""},
    // The entity the DOCTYPE declares stays unknown: its SYSTEM file is never read.
    {"doctype_external_entity.docx", "", "unrecognized entity `ext`"},
    {"unknown_entity.docx", "", "unrecognized entity `nbsp`"},
    {"invalid_utf8.docx", "", "cannot decode input using UTF-8: invalid byte sequence"},
    {"mismatched_end_tag.docx", "", "Word XML：mismatched end tag: expected </w:t>, found </w:r> at byte …"},
    {"not_a_zip.docx", "", "Word 文件：Not a zip archive"},
    {"no_body.docx", "", "Word 正文：No such file"},
    {"corrupt_entry.docx", "", "Word XML：CRC error"},
    {"zip_bomb.docx", "", "Word XML：entry inflates to more than 268435456 bytes"},
};

TEST(ConvertWordDocument, Fixtures) {
  ASSERT_FALSE(std::empty(kCases));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    std::string bytes = test::read_convert_fixture(c.fixture);
    auto content = convert_word_document(bytes);
    if (c.failure.empty()) {
      ASSERT_TRUE(content.has_value()) << content.error();
      ASSERT_EQ(content->blocks.size(), 1u);
      EXPECT_EQ(content->blocks[0].text, c.text);
      EXPECT_EQ(content->markdown, std::nullopt);
      continue;
    }
    ASSERT_FALSE(content.has_value());
    if (c.failure.ends_with("…")) {
      std::string_view start = c.failure.substr(0, c.failure.size() - std::string_view("…").size());
      EXPECT_TRUE(content.error().starts_with(start)) << content.error();
    } else {
      EXPECT_EQ(content.error(), c.failure);
    }
  }
}

TEST(ConvertWordDocument, ArchiveLimitCountsAcrossTheFile) {
  std::string bytes = test::read_convert_fixture("two_paragraphs.docx");
  auto content = convert_word_document(bytes, ZipLimits{1 << 20, 10});
  ASSERT_FALSE(content.has_value());
  EXPECT_EQ(content.error(), "Word XML：archive inflates to more than 10 bytes");
}

}  // namespace
}  // namespace qw::convert
