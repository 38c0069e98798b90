/*
 * Drives one JSON object through building, changing, lookup and comparison, and judges most steps
 * by the text it writes, where sorted keys and the surviving values show at once. The steps of the
 * first test build on each other, so a changed line there alters the texts expected after it.
 */
#include <gtest/gtest.h>

#include "json/value.h"
#include "json/writer.h"

namespace qw::json {
namespace {

std::string text(const Object& o) { return to_json_text(Value(o)); }

TEST(JsonObject, BuildingKeepsKeysSortedAndFollowsMapRules) {
  // A list with a repeated key keeps the first value, as a std::map built from it would.
  Object o{{"m", 1}, {"c", 2}, {"m", 3}, {"x", 4}};
  EXPECT_EQ(text(o), R"({"c":2,"m":1,"x":4})");

  // The flag is true only when a member was added. A refused emplace leaves m at 1, while
  // insert_or_assign answers false for x yet turns 4 into 6.
  EXPECT_FALSE(o.emplace("m", 9).second);
  EXPECT_TRUE(o.emplace("a", 5).second);
  EXPECT_FALSE(o.insert_or_assign("x", 6).second);
  EXPECT_TRUE(o.insert_or_assign("n", 7).second);
  EXPECT_TRUE(o.emplace("d", 8).second);
  EXPECT_FALSE(o.emplace("d", 0).second);
  // Looking up a missing key with [] adds it as null, so z shows up in the next text.
  EXPECT_TRUE(o["z"].is_null());
  o["b"] = 10;
  // The hint only counts where the key belongs at the end.
  o.emplace_hint(o.end(), "zz", 11);
  // The end is a wrong hint for e, which must still land between d and m.
  o.emplace_hint(o.end(), "e", 12);
  EXPECT_EQ(text(o), R"({"a":5,"b":10,"c":2,"d":8,"e":12,"m":1,"n":7,"x":6,"z":null,"zz":11})");

  EXPECT_EQ(o.erase("n"), 1u);
  EXPECT_EQ(o.erase("n"), 0u);
  o.erase(o.find("a"));
  EXPECT_EQ(o.at("b"), Value(10));
  EXPECT_THROW(o.at("nope"), std::out_of_range);
  EXPECT_TRUE(o.contains("zz"));
  EXPECT_FALSE(o.contains("a"));
  EXPECT_EQ(text(o), R"({"b":10,"c":2,"d":8,"e":12,"m":1,"x":6,"z":null,"zz":11})");
}

// Here the last duplicate wins, unlike in the brace list above: c is 1, then 3, and 3 stays.
TEST(JsonObject, MembersInAnyOrderAreSortedWithTheLastOfEachKeyKept) {
  struct Case {
    Object::Members members;
    std::string_view want;
  };
  const Case cases[] = {
      {{}, "{}"},
      {{{"a", 1}, {"b", 2}}, R"({"a":1,"b":2})"},
      {{{"a", 1}, {"a", 2}}, R"({"a":2})"},
      {{{"c", 1}, {"b", 2}, {"c", 3}, {"a", 4}, {"b", 5}}, R"({"a":4,"b":5,"c":3})"},
      {{{"b", 1}, {"a", 2}, {"a", 3}, {"a", 4}}, R"({"a":4,"b":1})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(Object::from_members(c.members)), c.want);
  }
}

TEST(JsonObject, EqualityLooksAtKeysAndValues) {
  EXPECT_EQ(Value(Object{{"a", 1}, {"b", 2}}), Value(Object{{"b", 2}, {"a", 1}}));
  EXPECT_NE(Value(Object{{"a", 1}}), Value(Object{{"a", 2}}));
  EXPECT_NE(Value(Object{{"a", 1}}), Value(Object{{"b", 1}}));
  EXPECT_NE(Value(Object{{"a", 1}}), Value(Object{{"a", 1}, {"b", 1}}));
}

}  // namespace
}  // namespace qw::json
