#include "util/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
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
                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"\xfb\xff", "+/8="},
                         {"hello world", "aGVsbG8gd29ybGQ="}};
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

// Long texts are coded in blocks: every symbol at every place of a block stands for its six bits
// both ways, and any other byte there (a "=" before the last place included) is refused.
TEST(Base64, EverySymbolAndEveryStrayByteAtEveryPlaceOfALongText) {
  constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr std::size_t kLength = 96;
  // Bytes read by hand, six bits at a time, from symbols that are all 'A' but one.
  auto expected = [&](std::size_t place, std::size_t value) {
    std::vector<std::uint8_t> out(kLength / 4 * 3, 0);
    for (int bit = 0; bit < 6; ++bit) {
      if ((value >> (5 - bit)) & 1) {
        std::size_t at = place * 6 + static_cast<std::size_t>(bit);
        out[at / 8] |= static_cast<std::uint8_t>(0x80 >> (at % 8));
      }
    }
    return out;
  };
  for (std::size_t place = 0; place < kLength; ++place) {
    std::string text(kLength, 'A');
    for (std::size_t value = 0; value < kAlphabet.size(); ++value) {
      text[place] = kAlphabet[value];
      auto decoded = decode_base64(text);
      ASSERT_TRUE(decoded) << place << " " << kAlphabet[value];
      ASSERT_EQ(*decoded, expected(place, value)) << place << " " << kAlphabet[value];
      ASSERT_EQ(encode_base64(*decoded), text) << place << " " << kAlphabet[value];
    }
    for (int byte = 0; byte < 256; ++byte) {
      if (kAlphabet.find(static_cast<char>(byte)) != std::string_view::npos) continue;
      if (byte == '=' && place == kLength - 1) continue;  // padding, where it may stand
      text[place] = static_cast<char>(byte);
      ASSERT_FALSE(decode_base64(text)) << place << " " << byte;
    }
  }
}

// Decoding in pieces gives the bytes of one decoding, and refuses what it refuses, a fault at a
// piece's edge included.
TEST(Base64, DecodesInPiecesAsInOne) {
  constexpr std::size_t kSymbols = kBase64PieceBytes / 3 * 4;
  std::vector<std::uint8_t> bytes(2 * kBase64PieceBytes + 2);
  for (std::size_t byte_idx = 0; byte_idx < bytes.size(); ++byte_idx) bytes[byte_idx] = static_cast<std::uint8_t>(byte_idx * 7 + byte_idx / 251);
  const std::string text = encode_base64(bytes);
  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", ""},
      {"one piece and a bit", text.substr(0, kSymbols + 4)},
      {"exactly one piece", text.substr(0, kSymbols)},
      {"padded after two pieces", text},
      {"padding closing the first piece", text.substr(0, kSymbols - 2) + "==" + text.substr(kSymbols)},
      {"bad symbol in the second piece", text.substr(0, kSymbols + 9) + "*" + text.substr(kSymbols + 10)},
      {"bad last symbol", text.substr(0, text.size() - 2) + "x="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> joined;
    std::size_t largest = 0;
    bool read = decode_base64_in_pieces(c.text, [&](std::span<const std::uint8_t> piece) {
      largest = std::max(largest, piece.size());
      joined.insert(joined.end(), piece.begin(), piece.end());
    });
    auto whole = decode_base64(c.text);
    ASSERT_EQ(read, whole.has_value());
    EXPECT_LE(largest, kBase64PieceBytes);
    if (read) {
      EXPECT_TRUE(joined == *whole);
    }
  }
}

}  // namespace
}  // namespace qw::util
