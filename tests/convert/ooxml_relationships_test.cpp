#include "convert/package/ooxml_relationships.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qw::convert {
namespace {

// Ids found as a scan in document order finds them: the first of equal ids, letter case kept.
TEST(PackageRelationships, ByIdFindsTheFirstOfEqualIds) {
  std::vector<PackageRelationship> list;
  for (int i = 0; i < 200; ++i) {
    list.push_back({i % 3 == 0 ? "rIdSame" : "rId" + std::to_string(i), "slide", "t" + std::to_string(i), false});
  }
  PackageRelationships relationships(std::move(list));
  struct Case {
    std::string_view id;
    const char* target;  // none when no relationship has the id
  };
  const Case cases[] = {
      {"rIdSame", "t0"}, {"rId1", "t1"}, {"rId199", "t199"}, {"rId3", nullptr}, {"ridsame", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const PackageRelationship* found = relationships.by_id(c.id);
    if (c.target == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->target, c.target);
    }
  }
  EXPECT_EQ(PackageRelationships().by_id("rId1"), nullptr);
}

}  // namespace
}  // namespace qw::convert
