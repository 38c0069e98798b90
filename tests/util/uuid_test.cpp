/*
 * Checks the text form of freshly made ids and which spellings the parser takes, then joins the
 * two by parsing a new id.
 */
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
  // Index 14 opens the third group and holds the version; index 19 opens the fourth, where the
  // variant bits 10xx leave only 8, 9, a or b.
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(std::string_view("89ab").find(first[19]), std::string_view::npos);
  EXPECT_NE(first, new_id());
}

TEST(ParseUuid, UsualFormsOnly) {
  const auto want = parse_uuid("67e55044-10b1-426f-9247-bb680e5fe0c8");
  ASSERT_TRUE(want.has_value());
  EXPECT_EQ((*want)[0], 0x67);
  EXPECT_EQ((*want)[15], 0xc8);
  for (std::string_view same : {"67E55044-10B1-426F-9247-BB680E5FE0C8", "67e5504410b1426f9247bb680e5fe0c8",
                                "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "{67e5504410b1426f9247bb680e5fe0c8}",
                                "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(parse_uuid(same), want);
  }
  // Length alone does not decide: "67e5504-410b1-..." has 36 characters but its first hyphen comes
  // one place early. Braces must close, and the urn form needs its hyphens.
  for (std::string_view bad : {"", "67e55044-10b1-426f-9247-bb680e5fe0c", "67e55044-10b1-426f-9247-bb680e5fe0c8a",
                               "67e55044x10b1-426f-9247-bb680e5fe0c8", "67e55044-10b1-426f-9247-bb680e5fe0cg",
                               "67e5504-410b1-426f-9247-bb680e5fe0c8", "{67e55044-10b1-426f-9247-bb680e5fe0c8",
                               "urn:uuid:67e5504410b1426f9247bb680e5fe0c8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_uuid(bad).has_value());
  }
  EXPECT_TRUE(parse_uuid(new_id()).has_value());
}

}  // namespace
}  // namespace qw::util
