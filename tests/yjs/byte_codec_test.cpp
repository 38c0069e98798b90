#include "yjs/byte_codec.h"

#include <gtest/gtest.h>

namespace qw::yjs::detail {
namespace {

// What the writer holds, as a plain vector to compare with.
std::vector<std::uint8_t> taken(ByteWriter& w) {
  auto bytes = w.take();
  return {bytes.begin(), bytes.end()};
}

struct IntCase {
  std::int64_t value;
  std::vector<std::uint8_t> bytes;
};

// Encodings as the reference writes them.
TEST(ByteCodec, VarIntEncodings) {
  const IntCase cases[] = {
      {0, {0x00}},  {63, {0x3F}},        {64, {0x80, 0x01}}, {-1, {0x41}},
      {-64, {0xC0, 0x01}}, {8192, {0x80, 0x80, 0x01}}, {(1ll << 53) - 1, {0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ByteWriter w;
    w.write_var_int(c.value);
    EXPECT_EQ(taken(w), c.bytes);
    ByteReader r(c.bytes);
    EXPECT_EQ(r.read_var_int(), c.value);
    EXPECT_FALSE(r.failed());
  }
}

// Each encoding read on its own and with more bytes after it: a number is read the same way
// whatever follows it, and what fails fails alike.
TEST(ByteCodec, VarUintLimits) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::uint64_t value;
    std::string_view error;  // empty: read whole
  };
  const std::uint64_t max = (std::uint64_t{1} << 53) - 1;
  const Case cases[] = {
      {{0x7F}, 127, ""},
      {{0x80, 0x01}, 128, ""},
      {{0xFF, 0x7F}, (std::uint64_t{1} << 14) - 1, ""},
      {{0x80, 0x80, 0x01}, std::uint64_t{1} << 14, ""},
      {{0xFF, 0xFF, 0x7F}, (std::uint64_t{1} << 21) - 1, ""},
      {{0x80, 0x80, 0x80, 0x01}, std::uint64_t{1} << 21, ""},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, std::uint64_t{1} << 49, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, max, ""},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 0, "integer out of range"},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, "integer out of range"},
      {{0x80, 0x80}, 0, "unexpected end of update"},
      {{0x80, 0x80, 0x80}, 0, "unexpected end of update"},
      {std::vector<std::uint8_t>(7, 0xFF), 0, "unexpected end of update"},
  };
  for (const Case& c : cases) {
    for (std::size_t after : {0, 1, 8}) {
      SCOPED_TRACE(::testing::PrintToString(c.bytes) + " then " + std::to_string(after) + " bytes");
      std::vector<std::uint8_t> bytes = c.bytes;
      // A cut-short number stays cut short: nothing may follow it.
      if (c.error == "unexpected end of update" && after > 0) continue;
      bytes.insert(bytes.end(), after, 0x05);
      ByteReader r(bytes);
      EXPECT_EQ(r.read_var_uint(), c.value);
      EXPECT_EQ(r.error(), c.error);
      if (c.error.empty()) {
        EXPECT_EQ(r.remaining(), after);
        if (after > 0) {
          EXPECT_EQ(r.read_var_uint(), 5u);
        }
        ByteWriter w;
        w.write_var_uint(c.value);
        EXPECT_EQ(taken(w), c.bytes);
      } else {
        EXPECT_EQ(r.remaining(), 0u);
      }
    }
  }
}

TEST(ByteCodec, AnyRoundTripsEveryTag) {
  Any value(Any::Array{Any(), Any::null(), Any(true), Any(false), Any(-5), Any(Any::Float{0.5, true}), Any(0.1),
                       Any(Any::BigInt{-(1ll << 60)}), Any("s😀"), Any(Any::Bytes{1, 2}),
                       Any(Any::Object{{"k", Any(1)}}), Any(std::int64_t{1} << 60)});
  ByteWriter w;
  w.write_any(value);
  auto bytes = w.take();
  ByteReader r(bytes);
  Any back = r.read_any();
  ASSERT_FALSE(r.failed());
  // An integer past 2^53 travels as a big integer.
  Any::Array want = value.as_array();
  want.back() = Any(Any::BigInt{std::int64_t{1} << 60});
  EXPECT_EQ(back, Any(want));
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteCodec, ObjectsReadLikeJavaScriptObjects) {
  // {"b":1,"2":2,"b":3,"10":4}: the repeated key keeps its place, index keys come first.
  std::vector<std::uint8_t> bytes = {118, 4, 1, 'b', 125, 1, 1, '2', 125, 2, 1, 'b', 125, 3, 2, '1', '0', 125, 4};
  ByteReader r(bytes);
  Any v = r.read_any();
  ASSERT_FALSE(r.failed());
  EXPECT_EQ(v, Any(Any::Object{{"2", Any(2)}, {"10", Any(4)}, {"b", Any(3)}}));
}

TEST(ByteCodec, Utf8) {
  EXPECT_TRUE(util::is_valid_utf8("a\xC3\xA4\xF0\x9F\x98\x80"));
  EXPECT_FALSE(util::is_valid_utf8("\xED\xA0\x80"));      // an encoded surrogate
  EXPECT_FALSE(util::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
  EXPECT_FALSE(util::is_valid_utf8("\xE0\x80\x80"));      // overlong
  EXPECT_EQ(utf8_to_utf16("a\xF0\x9F\x98\x80"), std::u16string(u"a\U0001F600"));
  EXPECT_EQ(utf16_to_utf8(u"\xD83D"), "\xEF\xBF\xBD");
  ByteWriter w;
  w.write_string("a\xFF");
  EXPECT_EQ(taken(w), (std::vector<std::uint8_t>{4, 'a', 0xEF, 0xBF, 0xBD}));
}

}  // namespace
}  // namespace qw::yjs::detail
