#include "convert/package/xml_tree.h"

#include <gtest/gtest.h>

namespace qw::convert {
namespace {

std::vector<std::string> child_names(const XmlElement& element) {
  std::vector<std::string> names;
  for (const XmlElement& child : element.children()) names.emplace_back(child.name());
  return names;
}

TEST(XmlTree, AlternateContentKeepsOneBranch) {
  struct Case {
    std::string_view xml;
    std::vector<std::string> children;
  };
  const Case cases[] = {
      // The first choice wins over a later choice and the fallback.
      {"<r><a/><mc:AlternateContent><mc:Choice Requires='x'><b/><c/></mc:Choice><mc:Choice><d/></mc:Choice>"
       "<mc:Fallback><e/></mc:Fallback></mc:AlternateContent><f/></r>",
       {"a", "b", "c", "f"}},
      {"<r><mc:AlternateContent><mc:Fallback><e/></mc:Fallback></mc:AlternateContent></r>", {"e"}},
      {"<r><mc:AlternateContent/><g/></r>", {"g"}},
      // Nested alternate content resolves inside the chosen branch too.
      {"<r><mc:AlternateContent><mc:Choice><mc:AlternateContent><mc:Fallback><h/></mc:Fallback>"
       "</mc:AlternateContent></mc:Choice></mc:AlternateContent></r>",
       {"h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto tree = XmlTree::parse(std::string(c.xml));
    ASSERT_TRUE(tree.has_value()) << tree.error();
    EXPECT_EQ(child_names(tree->root()), c.children);
  }
}

TEST(XmlTree, TextAndAttributes) {
  auto tree = XmlTree::parse(R"(<?xml version="1.0"?><a:r x:id="1" id="2"><t>a &amp; <![CDATA[<b>]]>&#x4E2D;</t></a:r>)");
  ASSERT_TRUE(tree.has_value()) << tree.error();
  XmlElement root = tree->root();
  EXPECT_EQ(root.local_name(), "r");
  EXPECT_EQ(root.attribute("id"), "1");
  EXPECT_EQ(root.prefixed_attribute("id"), "1");
  EXPECT_EQ(root.child("t")->text(), "a & <b>中");
  EXPECT_EQ(root.attribute("missing"), std::nullopt);
}

TEST(XmlTree, Failures) {
  struct Case {
    std::string_view xml, error;
  };
  const Case cases[] = {
      {"", "no root element"},
      {"<a>&nbsp;</a>", "unrecognized entity `nbsp`"},
      {"<a b='&bad;'/>", "unrecognized entity `bad`"},
      {"<a>\xff</a>", "cannot decode input using UTF-8: invalid byte sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    auto tree = XmlTree::parse(std::string(c.xml));
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error(), c.error);
  }
}

}  // namespace
}  // namespace qw::convert
