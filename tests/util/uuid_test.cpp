#include "util/uuid.h"

#include <gtest/gtest.h>

namespace qw::util {
namespace {

TEST(NewId, VersionFourLowerCaseAndFresh) {
  std::string first = new_id();
  ASSERT_EQ(first.size(), 36u);
  for (std::size_t idx = 0; idx < first.size(); ++idx) {
    if (idx == 8 || idx == 13 || idx == 18 || idx == 23) {
      EXPECT_EQ(first[idx], '-');
    } else {
      EXPECT_TRUE((first[idx] >= '0' && first[idx] <= '9') || (first[idx] >= 'a' && first[idx] <= 'f')) << first;
    }
  }
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(std::string_view("89ab").find(first[19]), std::string_view::npos);
  EXPECT_NE(first, new_id());
}

}  // namespace
}  // namespace qw::util
