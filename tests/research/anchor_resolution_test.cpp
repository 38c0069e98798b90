/*
 * Looks up stored quotes in small documents built in memory and pins where each is found again
 * after the text has changed. Two helpers build the document and the anchor, and table rows pair
 * them with the expected status and place. The replacement tests rest on the same resolution: a
 * place that is found gets the new text, and a failed lookup leaves the document alone. Positions
 * are in UTF-16 units while the strings hold UTF-8, so an emoji makes the two counts differ.
 */
#include "research/anchor_resolution.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qw::research {
namespace {

using records::AnchorStatus;

// Markdown and editor state are filled in so that a replacement can be seen to drop them. Version
// 7 differs from the anchor's 1, so a resolution reporting the anchor's version would fail.
records::Document document_of(std::vector<records::TextBlock> blocks) {
  records::Document document;
  document.id = "d";
  document.title = "title";
  document.current_version = 7;
  document.metadata = json::Value(json::Object{});
  document.content.blocks = std::move(blocks);
  document.content.markdown = "# md";
  document.content.editor_state = json::Value(json::Object{{"doc", json::Value(1)}});
  return document;
}

// The start counts UTF-16 units. An empty prefix or suffix fits around any occurrence, so an
// anchor made without context cannot choose between two.
records::Anchor anchor_of(std::string block_id, std::string quote, std::uint64_t start, std::string prefix = "",
                          std::string suffix = "") {
  records::Anchor anchor;
  anchor.id = "a";
  anchor.document_id = "d";
  anchor.version = 1;
  anchor.block_id = std::move(block_id);
  anchor.quote = std::move(quote);
  anchor.start_utf16 = start;
  anchor.prefix = std::move(prefix);
  anchor.suffix = std::move(suffix);
  return anchor;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";

// Occurrences in the anchor's own block go before those in other blocks, even if the context fits
// better elsewhere. A single occurrence is taken whatever its context; among several the context
// must fit exactly one. The stored start breaks no tie, so "ab ab" with start 0 is ambiguous; it
// only tells exact from relocated once a place is chosen. With no occurrence at all, the result is
// changed if the block still exists and missing if it does not.
TEST(ResolveAnchor, EveryStatus) {
  struct Case {
    const char* name;
    std::vector<records::TextBlock> blocks;
    records::Anchor anchor;
    AnchorStatus status;
    std::optional<std::string> block_id;
    std::optional<std::uint64_t> start;
  };
  // In "x ab y ab z" the quote "ab" starts at 2 and 7; prefix "y " and suffix " z" fit only at 7,
  // so stored start 0 gives relocated. In "aaa" the search for "aa" yields 0 alone, so stored
  // start 1 is relocated too, although the same letters stand there.
  const Case kCases[] = {
      {"exact although the context changed", {{"b1", "new quote here"}}, anchor_of("b1", "quote", 4, "old ", " x"),
       AnchorStatus::exact, "b1", 4},
      {"relocated after an insertion", {{"b1", "more text: the quote"}}, anchor_of("b1", "quote", 4),
       AnchorStatus::relocated, "b1", 15},
      {"relocated to another block", {{"b2", "a quote"}}, anchor_of("b1", "quote", 0), AnchorStatus::relocated, "b2",
       2},
      {"own block singled out by context", {{"b1", "x ab y ab z"}}, anchor_of("b1", "ab", 0, "y ", " z"),
       AnchorStatus::relocated, "b1", 7},
      {"own block, context at the stored start", {{"b1", "x ab y ab z"}}, anchor_of("b1", "ab", 2, "x ", " y"),
       AnchorStatus::exact, "b1", 2},
      {"own block twice, both match", {{"b1", "ab ab"}}, anchor_of("b1", "ab", 0), AnchorStatus::ambiguous,
       std::nullopt, std::nullopt},
      {"own block twice, none match; other block matching is ignored",
       {{"b1", "ab ab"}, {"b2", "p ab s"}}, anchor_of("b1", "ab", 0, "p ", " s"), AnchorStatus::ambiguous,
       std::nullopt, std::nullopt},
      {"unique own occurrence beats a matching context elsewhere", {{"b2", "p ab s"}, {"b1", "zz ab"}},
       anchor_of("b1", "ab", 0, "p ", " s"), AnchorStatus::relocated, "b1", 3},
      {"two other blocks, one matching", {{"b2", "ab"}, {"b3", "p ab s"}}, anchor_of("b1", "ab", 0, "p ", " s"),
       AnchorStatus::relocated, "b3", 2},
      {"two other blocks, both matching", {{"b2", "ab"}, {"b3", "ab"}}, anchor_of("b1", "ab", 0),
       AnchorStatus::ambiguous, std::nullopt, std::nullopt},
      {"prefix longer than the text before", {{"b2", "ab"}, {"b3", "ab"}}, anchor_of("b1", "ab", 0, "long prefix"),
       AnchorStatus::ambiguous, std::nullopt, std::nullopt},
      {"changed: block exists", {{"b1", "nothing"}}, anchor_of("b1", "quote", 0), AnchorStatus::changed,
       std::nullopt, std::nullopt},
      {"missing: block gone", {{"b2", "nothing"}}, anchor_of("b1", "quote", 0), AnchorStatus::missing, std::nullopt,
       std::nullopt},
      {"case-sensitive", {{"b1", "QUOTE"}}, anchor_of("b1", "quote", 0), AnchorStatus::changed, std::nullopt,
       std::nullopt},
      {"no overlap: aa in aaa is at 0 only", {{"b1", "aaa"}}, anchor_of("b1", "aa", 1), AnchorStatus::relocated, "b1",
       0},
      {"surrogate pair before the quote", {{"b1", kEmoji + "quote"}}, anchor_of("b1", "quote", 2),
       AnchorStatus::exact, "b1", 2},
      {"empty quote occurs at every boundary", {{"b1", "ab"}}, anchor_of("b1", "", 0), AnchorStatus::ambiguous,
       std::nullopt, std::nullopt},
      {"empty quote in an empty block", {{"b1", ""}}, anchor_of("b1", "", 0), AnchorStatus::exact, "b1", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    records::Document document = document_of(c.blocks);
    records::AnchorResolution resolution = resolve_anchor(c.anchor, document);
    EXPECT_EQ(resolution.status, c.status);
    EXPECT_EQ(resolution.block_id, c.block_id);
    EXPECT_EQ(resolution.start_utf16, c.start);
    EXPECT_EQ(resolution.anchor, c.anchor);
    EXPECT_EQ(resolution.current_version, 7);
    if (c.start) {
      // The size counts bytes, which equals UTF-16 units here because each quote in the table is
      // ASCII.
      EXPECT_EQ(*resolution.end_utf16 - *resolution.start_utf16, c.anchor.quote.size());
    } else {
      EXPECT_FALSE(resolution.end_utf16);
    }
  }
}

// The quote is three units long, two for the emoji and one for y, so it ends at 1 + 3 = 4; counted
// in bytes the end would be 6.
TEST(ResolveAnchor, EndCountsUtf16Units) {
  records::Document document = document_of({{"b1", "x" + kEmoji + "y"}});
  records::AnchorResolution resolution = resolve_anchor(anchor_of("b1", kEmoji + "y", 1), document);
  EXPECT_EQ(resolution.status, AnchorStatus::exact);
  EXPECT_EQ(resolution.end_utf16, 4u);
}

TEST(ReplaceAnchoredExcerpt, ReplacesAtTheResolvedPlace) {
  struct Case {
    const char* name;
    records::Anchor anchor;
    std::string replacement;
    std::vector<records::TextBlock> want;
  };
  // Both anchors resolve to unit 7: the emoji takes two units and " the " five. The empty
  // replacement keeps the space before the quote, and the 3 in block b1 must survive the edit.
  const Case kCases[] = {
      {"relocated", anchor_of("b1", "quote", 0), "QUOTE",
       {{"b0", "other"}, {"b1", kEmoji + " the QUOTE.", 3}}},
      {"deleted by an empty replacement", anchor_of("b1", "quote", 4), "", {{"b0", "other"}, {"b1", kEmoji + " the .", 3}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    records::Document document = document_of({{"b0", "other"}, {"b1", kEmoji + " the quote.", 3}});
    auto replaced = replace_anchored_excerpt(document, c.anchor, c.replacement);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(document.content.blocks, c.want);
    // Both are cleared rather than rewritten, and the version is not raised by the replacement.
    EXPECT_FALSE(document.content.markdown);
    EXPECT_FALSE(document.content.editor_state);
    EXPECT_EQ(document.title, "title");
    EXPECT_EQ(document.current_version, 7);
  }
}

// Each status without a place gives the same error, and the document must stay equal to its copy,
// markdown and editor state included.
TEST(ReplaceAnchoredExcerpt, RefusesWhatCannotBeLocated) {
  const records::Anchor kAnchors[] = {
      anchor_of("b1", "ab", 0),       // ambiguous
      anchor_of("b1", "absent", 0),   // changed
      anchor_of("gone", "absent", 0),  // missing
  };
  for (const records::Anchor& anchor : kAnchors) {
    SCOPED_TRACE(anchor.quote + "@" + anchor.block_id);
    records::Document document = document_of({{"b1", "ab ab"}});
    const records::Document before = document;
    auto replaced = replace_anchored_excerpt(document, anchor, "x");
    ASSERT_FALSE(replaced.has_value());
    EXPECT_EQ(replaced.error().status, 422);
    EXPECT_EQ(replaced.error().code, "invalid_input");
    EXPECT_EQ(replaced.error().message, "原选段无法唯一定位，请重新选择原文并生成提案");
    EXPECT_EQ(document, before);
  }
}

}  // namespace
}  // namespace qw::research
