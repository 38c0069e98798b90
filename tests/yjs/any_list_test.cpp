#include "yjs/any_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::yjs {
namespace {

AnyList list_of(int from, int count) {
  AnyList list;
  for (int i = 0; i < count; ++i) list.push_back(Any("value " + std::to_string(from + i)));
  return list;
}

std::vector<Any> values_of(const AnyList& list) { return std::vector<Any>(list.begin(), list.end()); }

// A list keeps one value in place and more in memory of its own: splitting and joining across
// that edge loses, repeats or reorders no value.
TEST(AnyList, SplitsAndJoinsAcrossTheInPlaceValue) {
  for (int count = 0; count <= 4; ++count) {
    for (int offset = 0; offset <= count; ++offset) {
      SCOPED_TRACE(testing::Message() << count << " split at " << offset);
      AnyList left = list_of(0, count);
      AnyList right = left.split_off(static_cast<std::size_t>(offset));
      EXPECT_EQ(values_of(left), values_of(list_of(0, offset)));
      EXPECT_EQ(values_of(right), values_of(list_of(offset, count - offset)));
      left.append(std::move(right));
      EXPECT_TRUE(right.empty());
      EXPECT_EQ(values_of(left), values_of(list_of(0, count)));
      EXPECT_TRUE(left == list_of(0, count));
      left.push_back(Any("last"));
      EXPECT_EQ(left.back(), Any("last"));
      EXPECT_EQ(left.size(), static_cast<std::size_t>(count + 1));
    }
  }
}

// One value in place and more in memory of their own share the list's room: copying, moving and
// assigning between lists of every size keep each list's values, and a copy leaves its source be.
TEST(AnyList, CopiesAndMovesBetweenEverySize) {
  for (int from = 0; from <= 3; ++from) {
    for (int onto = 0; onto <= 3; ++onto) {
      SCOPED_TRACE(testing::Message() << from << " values onto " << onto);
      const AnyList source = list_of(0, from);
      AnyList copied = list_of(10, onto);
      copied = source;
      EXPECT_EQ(values_of(copied), values_of(list_of(0, from)));
      EXPECT_EQ(values_of(source), values_of(list_of(0, from)));
      AnyList moved = list_of(20, onto);
      moved = AnyList(copied);
      EXPECT_EQ(values_of(moved), values_of(list_of(0, from)));
      AnyList built(std::move(moved));
      EXPECT_EQ(values_of(built), values_of(list_of(0, from)));
      const AnyList& same = built;
      built = same;
      EXPECT_EQ(values_of(built), values_of(list_of(0, from)));
      built.push_back(Any("more"));
      EXPECT_EQ(built.size(), static_cast<std::size_t>(from + 1));
      EXPECT_EQ(values_of(copied), values_of(list_of(0, from)));
    }
  }
}

}  // namespace
}  // namespace qw::yjs
