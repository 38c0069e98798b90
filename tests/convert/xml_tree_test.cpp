/*
 * Parses small documents with XmlTree and checks what its elements report: names, text,
 * attributes, children and descendants. The tree does the work the tokenizer leaves undone,
 * resolving references, checking UTF-8 and replacing alternate content by the children of one
 * branch. Those steps can fail, so parse() returns either a tree or a message, and each test
 * confirms success before it reads the root.
 */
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
  // The chosen branch's children take the place of the wrapper, between its siblings: "b" and "c"
  // land between "a" and "f". Requires='x' does not hold the first choice back, and a wrapper
  // without branches adds no child.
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
  // The lookup goes by local name and takes the first match, so x:id, written before id, gives
  // "1". The prefixed lookup accepts only x:id.
  EXPECT_EQ(root.attribute("id"), "1");
  EXPECT_EQ(root.prefixed_attribute("id"), "1");
  // Five pieces join here: "a ", the resolved "&", a space, the CDATA content taken literally, and
  // the character reference.
  EXPECT_EQ(root.child("t")->text(), "a & <b>中");
  EXPECT_EQ(root.attribute("missing"), std::nullopt);
}

// Text is an element's own: pieces around children join, a child's text stays the child's, and
// references resolve inside attributes of every kind of element.
TEST(XmlTree, TextAroundChildrenAndResolvedValues) {
  auto tree = XmlTree::parse(
      "<r v='a&lt;b' w='plain'>x<c>inner<d/>more</c>y&amp;<e/>z<f k='&#x4E2D;'>only</f><g/></r>");
  ASSERT_TRUE(tree.has_value()) << tree.error();
  XmlElement root = tree->root();
  EXPECT_EQ(root.text(), "xy&z");
  EXPECT_EQ(root.attribute("v"), "a<b");
  EXPECT_EQ(root.attribute("w"), "plain");
  EXPECT_EQ(root.child("c")->text(), "innermore");
  // An element without text gives an empty string, whereas a missing attribute gives nullopt.
  EXPECT_EQ(root.child("c")->child("d")->text(), "");
  EXPECT_EQ(root.child("f")->text(), "only");
  EXPECT_EQ(root.child("f")->attribute("k"), "中");
  EXPECT_EQ(root.child("g")->text(), "");
  // Only direct children are listed, so "d", inside "c", is absent.
  EXPECT_EQ(child_names(root), (std::vector<std::string>{"c", "e", "f", "g"}));
}

// Descendants come in document order, past the branches of alternate content that do not count.
TEST(XmlTree, DescendantsSkipTheUnchosenBranch) {
  auto tree = XmlTree::parse(
      "<r><t>1</t><a><mc:AlternateContent><mc:Choice><t>2</t><b><t>3</t></b></mc:Choice>"
      "<mc:Fallback><t>no</t></mc:Fallback></mc:AlternateContent><t>4</t></a><t>5</t></r>");
  ASSERT_TRUE(tree.has_value()) << tree.error();
  std::vector<std::string> texts;
  // A parent's earlier content comes before what is nested deeper: "2" precedes "3" inside "b",
  // and "4" follows once the branch is done.
  for (const XmlElement& t : tree->root().descendants("t")) texts.emplace_back(t.text());
  EXPECT_EQ(texts, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(tree->root().child("a")->descendant("b")->child("t")->text(), "3");
  EXPECT_TRUE(tree->root().children("none").empty());
}

TEST(XmlTree, NestingStopsAtItsBound) {
  auto nested = [](std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<a>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</a>";
    return xml;
  };
  // The bound itself is still accepted; one level more fails.
  EXPECT_TRUE(XmlTree::parse(nested(XmlTree::kMaxDepth)).has_value());
  auto deeper = XmlTree::parse(nested(XmlTree::kMaxDepth + 1));
  ASSERT_FALSE(deeper.has_value());
  // Each start tag is 3 bytes, so the first one past the bound, after 1000000 others, begins at
  // byte 3000000.
  EXPECT_EQ(deeper.error(), "elements nested deeper than 1000000 at byte 3000000");
}

TEST(XmlTree, Failures) {
  struct Case {
    std::string_view xml, error;
  };
  // An unknown entity is well formed to the tokenizer, which only reports its name, so the failure
  // arises when the tree resolves it, in text and in attribute values alike. The invalid byte is
  // tried in text, in a plain value and in a value that also holds a reference, since all three
  // must be checked for UTF-8.
  const Case cases[] = {
      {"", "no root element"},
      {"<a>&nbsp;</a>", "unrecognized entity `nbsp`"},
      {"<a b='&bad;'/>", "unrecognized entity `bad`"},
      {"<a>\xff</a>", "cannot decode input using UTF-8: invalid byte sequence"},
      {"<a b='\xff'/>", "cannot decode input using UTF-8: invalid byte sequence"},
      {"<a b='&amp;\xff'/>", "cannot decode input using UTF-8: invalid byte sequence"},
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
