#include "util/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qw::util {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  struct Case {
    std::string_view bytes, text;
  };
  const Case kCases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},    {"foo", "Zm9v"},
                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"\xfb\xff", "+/8="}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_base64(bytes_of(c.bytes)), c.text);
    auto decoded = decode_base64(c.text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes_of(c.bytes));
  }
}

TEST(Base64, EveryByteValueRoundTrips) {
  std::vector<std::uint8_t> all;
  for (int value = 0; value < 256; ++value) all.push_back(static_cast<std::uint8_t>(value));
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    std::vector<std::uint8_t> part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(decode_base64(encode_base64(part)), part);
  }
}

TEST(Base64, RefusesAnythingButCanonicalText) {
  const std::string_view kRefused[] = {"Zg", "Zg=", "Zm9", "Zg==\n", "Zm 9v", "Zm9v\r\n", "-_8=", "+/8", "Zh==", "Zm9=",
                                "====", "Z===", "Zg=a", "=Zg=", "Zm9v====", "Zg==Zg==", std::string_view("Zg\0=", 4)};
  for (std::string_view text : kRefused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(decode_base64(text));
  }
}

}  // namespace
}  // namespace qw::util
