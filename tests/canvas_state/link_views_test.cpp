/*
 * Checks that links_from_link_views maps each view id to its relation id and drops views without a
 * string there.
 */
#include "canvas_state/link_views.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace qw::canvas_state {
namespace {

TEST(LinkViews, KeepsOnlyViewsWithAStringRelationId) {
  json::Object views{
      {"b", json::Object{{"relation_id", "r-b"}, {"other", 1}}},
      {"a", json::Object{{"relation_id", "r-a"}}},
      {"number", json::Object{{"relation_id", 5}}},
      {"null", json::Object{{"relation_id", nullptr}}},
      {"missing", json::Object{{"x", "y"}}},
      {"not an object", "relation_id"},
  };
  // Comparing text also fixes the key order: "b" is listed first but written second.
  EXPECT_EQ(json::to_json_text(links_from_link_views(views)), R"({"a":"r-a","b":"r-b"})");
  EXPECT_EQ(json::to_json_text(links_from_link_views(json::Object{})), "{}");
}

}  // namespace
}  // namespace qw::canvas_state
