#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qw::util {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"中文 \xF0\x9F\x98\x80", true},
      {std::string("a\0b", 3), true},
      {"\xC0\xAF", false},          // overlong "/"
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE4\xB8", false},          // truncated
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
  }
}

// The check takes eight ASCII bytes at a time, and texts from 64 bytes on go to the vector check in
// blocks of 64: every fault must still be found wherever it falls relative to those words and
// blocks, in short and in long texts, and a well-formed sequence must pass there too.
TEST(Utf8, FaultsAtEveryOffsetAfterAsciiRuns) {
  const std::string kBad[] = {"\xC0\xAF", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8",
                              "\x80", "\xFF", "\xF0\x9F\x98"};
  const std::string kGood[] = {"\xC2\x80", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF", "\xE4\xB8\xAD"};
  for (std::size_t ascii = 0; ascii <= 140; ++ascii) {
    SCOPED_TRACE(ascii);
    for (const std::string& bad : kBad) {
      EXPECT_FALSE(is_valid_utf8(std::string(ascii, 'a') + bad + std::string(9, 'b')));
      EXPECT_FALSE(is_valid_utf8(std::string(ascii, 'a') + bad));
      EXPECT_FALSE(is_valid_utf8(std::string(ascii, 'a') + bad + std::string(70, 'b')));
      EXPECT_FALSE(is_valid_utf8("\xE4\xB8\xAD" + std::string(ascii, 'a') + bad + "\xE4\xB8\xAD"));
    }
    for (const std::string& good : kGood) {
      EXPECT_TRUE(is_valid_utf8(std::string(ascii, 'a') + good + std::string(9, 'b')));
      EXPECT_TRUE(is_valid_utf8(std::string(ascii, 'a') + good + std::string(70, 'b')));
      EXPECT_TRUE(is_valid_utf8(std::string(ascii, 'a') + good));
    }
  }
}

}  // namespace
}  // namespace qw::util
