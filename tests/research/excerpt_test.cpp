/*
 * Checks the helpers that turn UTF-16 offsets into byte positions, find quotes and cut the context
 * around them. The strings mix ASCII with three-byte and four-byte characters, so bytes,
 * characters and UTF-16 units give different counts for the same text. The offsets passed in the
 * first two tests are UTF-16 units; the positions found or passed in the later ones are bytes.
 */
#include "research/excerpt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qw::research {
namespace {

// U+1F600 (four bytes, two UTF-16 units) and U+4E2D (three bytes, one unit).
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kHan = "\xE4\xB8\xAD";

// The offset just past the last character is valid; one further, or one inside a surrogate pair,
// gives no value. For kHan + kEmoji, offset 3 is 1 + 2 units, which is 3 + 4 = 7 bytes.
TEST(Utf16ToByteOffset, Cases) {
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::optional<std::size_t> want;
  };
  const Case kCases[] = {
      {"", 0, 0},
      {"", 1, std::nullopt},
      {"abc", 0, 0},
      {"abc", 3, 3},
      {"abc", 4, std::nullopt},
      {kEmoji + "x", 1, std::nullopt},  // between the halves of the pair
      {kEmoji + "x", 2, 4},
      {kEmoji + "x", 3, 5},
      {kHan + kHan + "a", 2, 6},
      {kHan + kEmoji, 3, 7},
      {kHan + kEmoji, 4, std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.offset));
    EXPECT_EQ(utf16_to_byte_offset(c.text, c.offset), c.want);
  }
}

// An offset without a byte position gives false, not an error.
TEST(QuoteMatchesAtUtf16, Cases) {
  struct Case {
    std::string text;
    std::uint64_t offset;
    std::string quote;
    bool want;
  };
  const Case kCases[] = {
      {"abab", 2, "ab", true},
      {"abab", 1, "ab", false},
      {"abab", 3, "ab", false},  // runs past the end
      {"abc", 3, "", true},      // an empty quote matches at the end
      {"abc", 4, "", false},
      {kEmoji + "x", 2, "x", true},
      {kEmoji + "x", 1, "x", false},
      {"ABC", 0, "abc", false},  // exact bytes, no case folding
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.offset) + " " + c.quote);
    EXPECT_EQ(quote_matches_at_utf16(c.text, c.offset, c.quote), c.want);
  }
}

// The search goes on after the end of a match, so "aaaa" gives 0 and 2 but not 1.
TEST(FindQuoteOccurrences, NonOverlappingAndEmptyQuote) {
  struct Case {
    std::string text;
    std::string quote;
    std::vector<std::size_t> want;
  };
  const Case kCases[] = {
      {"aaaa", "aa", {0, 2}},
      {"aaa", "aa", {0}},
      {"abab", "ab", {0, 2}},
      {"abc", "x", {}},
      {"ab", "abc", {}},
      {"", "", {0}},
      {"a" + kHan + "b", "", {0, 1, 4, 5}},  // every character boundary, the end included
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text + " / " + c.quote);
    EXPECT_EQ(find_quote_occurrences(c.text, c.quote), c.want);
  }
}

TEST(TextAround, CountsCharactersNotBytes) {
  std::string han40;
  for (int i = 0; i < 40; ++i) han40 += kHan;
  // Excerpt: character 36.
  EXPECT_EQ(text_before(han40, 36 * 3, ANCHOR_CONTEXT_CHARS).size(), 32u * 3);
  // Only characters 37 to 39 are left, so the result is shorter than the limit.
  EXPECT_EQ(text_after(han40, 37 * 3, ANCHOR_CONTEXT_CHARS).size(), 3u * 3);
  EXPECT_EQ(text_before("abc", 0, 32), "");
  EXPECT_EQ(text_after("abc", 3, 32), "");
  // Byte 5 lies after the emoji's four bytes and the a, so two characters back reaches the start.
  EXPECT_EQ(text_before(kEmoji + "ab", 5, 2), kEmoji + "a");
  EXPECT_EQ(leading_chars("a" + kEmoji + "bc", 3), "a" + kEmoji + "b");
  EXPECT_EQ(utf16_length("a" + kEmoji + kHan), 4u);
}

}  // namespace
}  // namespace qw::research
