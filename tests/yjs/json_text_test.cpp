/*
 * Checks writing values as JSON text the way JavaScript does, and parsing JSON text back into
 * values. Parser results are checked by writing them out again, so those cases depend on both
 * directions.
 */
#include "yjs/json_text.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qw::yjs {
namespace {

struct NumberCase {
  double value;
  const char* want;
};

TEST(JsonText, NumbersAsJavaScriptWritesThem) {
  // The cases sit on both sides of the switch to exponents: 1e20 is written out in full and 1e21
  // is not, as with 0.000001 and 1e-7.
  const NumberCase cases[] = {
      {0, "0"},          {-0.0, "0"},           {10, "10"},        {3.25, "3.25"},   {0.1, "0.1"},
      {1e21, "1e+21"},   {1e20, "100000000000000000000"}, {1e-7, "1e-7"}, {0.000001, "0.000001"},
      {-1.5e-9, "-1.5e-9"}, {123456789.125, "123456789.125"}, {INFINITY, "null"}, {NAN, "null"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(to_json(Any(c.value)), c.want);
  }
}

TEST(JsonText, ValuesAsJsonStringifyWritesThem) {
  // An undefined value drops its key from an object ("u" is gone) but becomes null in an array,
  // which keeps the later positions.
  Any value(Any::Object{{"s", Any("q\"\\\n\x01")},
                        {"u", Any()},
                        {"a", Any(Any::Array{Any(), Any(1), Any::null()})},
                        {"b", Any(Any::Bytes{7, 8})},
                        {"i", Any(-3)}});
  EXPECT_EQ(to_json(value), R"({"s":"q\"\\\n\u0001","a":[null,1,null],"b":{"0":7,"1":8},"i":-3})");
}

TEST(JsonText, ParsesJsonContent) {
  // The second "a" replaces the array, and the index key "1" moves to the front.
  auto v = detail::parse_json(R"( {"a": [1, 2.5, -0, 1e400, "x\u00e4\ud83d\ude00"], "a": true, "1": null} )");
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(to_json(*v), "{\"1\":null,\"a\":true}");
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it comes back as 2^53; 1e400
  // overflows to infinity and is written as null.
  auto arr = detail::parse_json(R"([1, 2.5, -0, 1e400, "x\u00e4\ud83d\ude00", 9007199254740993])");
  ASSERT_TRUE(arr.has_value());
  EXPECT_EQ(to_json(*arr), "[1,2.5,0,null,\"x\xC3\xA4\xF0\x9F\x98\x80\",9007199254740992]");
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "\"\x01\"", "tru", "1 2", "\"\\x\""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(detail::parse_json(bad).has_value());
  }
  // The brackets balance, so only the nesting depth can be the reason for refusal.
  std::string deep(200, '[');
  EXPECT_FALSE(detail::parse_json(deep + std::string(200, ']')).has_value());
}

}  // namespace
}  // namespace qw::yjs
