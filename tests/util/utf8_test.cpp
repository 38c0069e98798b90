#include "util/utf8.h"

#include <gtest/gtest.h>

namespace qw::util {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesTheRest) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("ascii 中文 😀"));
  for (std::string_view bad : {"\xff", "\xc0\xaf" /* overlong */, "\xed\xa0\x80" /* surrogate */,
                               "\xf4\x90\x80\x80" /* past U+10FFFF */, "\xe4\xb8" /* cut short */}) {
    EXPECT_FALSE(is_valid_utf8(bad));
  }
}

}  // namespace
}  // namespace qw::util
