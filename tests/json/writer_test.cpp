#include "json/writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace qw::json {
namespace {

struct FloatCase {
  double value;
  std::string_view text;
};

const FloatCase kFloatCases[] = {
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {2.0, "2.0"},
    {100.0, "100.0"},
    {123.0, "123.0"},
    {0.5, "0.5"},
    {1.5, "1.5"},
    {0.00001, "0.00001"},
    {0.000012345, "0.000012345"},
    {0.000001, "1e-6"},
    {1.5e-7, "1.5e-7"},
    {1e16, "1e16"},
    {1.2345e16, "1.2345e16"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e20, "1e20"},
    {2.5e100, "2.5e100"},
    {-9223372036854775809.0, "-9.223372036854776e18"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.3333333333333333"},
    {123456.789, "123456.789"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
    {std::numeric_limits<double>::denorm_min(), "5e-324"},
};

TEST(FormatFloat, ShortestRoundTripLayout) {
  for (const FloatCase& c : kFloatCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_float(c.value), c.text);
  }
}

Value sample_document() {
  Object inner;
  inner["b"] = Value(1);
  inner["a"] = Value(Array{Value(true), Value(nullptr), Value(-5), Value(2.0)});
  Object root;
  root["text"] = Value("line\nquote\" back\\ tab\t \x01 \x1f / \x7f é");
  root["empty_list"] = Value(Array{});
  root["empty_map"] = Value(Object{});
  root["inner"] = Value(std::move(inner));
  root["nan"] = Value(std::nan(""));
  root["big"] = Value(std::numeric_limits<std::uint64_t>::max());
  return Value(std::move(root));
}

TEST(WriteValue, CompactAndPretty) {
  struct Case {
    Value value;
    std::string_view compact;
    std::string_view pretty;
  };
  const Case cases[] = {
      {Value(), "null", "null"},
      {Value(Array{}), "[]", "[]"},
      {Value(Object{}), "{}", "{}"},
      {Value(Array{Value(1), Value(Array{})}), "[1,[]]", "[\n  1,\n  []\n]"},
      {sample_document(),
       R"({"big":18446744073709551615,"empty_list":[],"empty_map":{},"inner":{"a":[true,null,-5,2.0],"b":1},)"
       R"("nan":null,"text":"line\nquote\" back\\ tab\t \u0001 \u001f / )"
       "\x7f é\"}",
       "{\n"
       "  \"big\": 18446744073709551615,\n"
       "  \"empty_list\": [],\n"
       "  \"empty_map\": {},\n"
       "  \"inner\": {\n"
       "    \"a\": [\n"
       "      true,\n"
       "      null,\n"
       "      -5,\n"
       "      2.0\n"
       "    ],\n"
       "    \"b\": 1\n"
       "  },\n"
       "  \"nan\": null,\n"
       "  \"text\": \"line\\nquote\\\" back\\\\ tab\\t \\u0001 \\u001f / \x7f é\"\n"
       "}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.compact);
    EXPECT_EQ(to_json_text(c.value), c.compact);
    EXPECT_EQ(to_json_pretty(c.value), c.pretty);
  }
}

TEST(ValueObject, SortedByBytesAndLaterKeyKept) {
  Object o;
  o.insert_or_assign("b", Value(1));
  o.insert_or_assign("a", Value(2));
  o.insert_or_assign("a", Value(3));
  o.insert_or_assign("B", Value(4));
  o.insert_or_assign("ab", Value(5));
  EXPECT_EQ(to_json_text(Value(std::move(o))), R"({"B":4,"a":3,"ab":5,"b":1})");
}

TEST(ValueNumber, NonNegativeSignedIsUnsigned) {
  EXPECT_EQ(Value(std::int64_t{5}), Value(std::uint64_t{5}));
  EXPECT_EQ(Value(std::int64_t{-5}).kind(), ValueKind::signed_integer);
  EXPECT_NE(Value(1), Value(1.0));
}

}  // namespace
}  // namespace qw::json
