#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw::convert {

class XmlTree;

// A handle to one element of an XmlTree; valid while the tree lives. Names compare by local part
// (what follows the prefix), which is how the office readers tell elements apart.
class XmlElement {
 public:
  XmlElement(const XmlTree& tree, std::uint32_t index) : tree_(&tree), index_(index) {}

  std::string_view name() const;        // qualified, prefix included
  std::string_view local_name() const;  // the part after the first ":"
  bool is(std::string_view local) const { return local_name() == local; }
  // The element's own character data (references resolved), not that of its children.
  std::string_view text() const;
  // The value of the attribute whose local name is `local`, any prefix.
  std::optional<std::string_view> attribute(std::string_view local) const;
  // The same for prefixed attributes only: r:id, where the element has an "id" of its own too.
  std::optional<std::string_view> prefixed_attribute(std::string_view local) const;

  std::vector<XmlElement> children() const;
  std::vector<XmlElement> children(std::string_view local) const;
  std::optional<XmlElement> child(std::string_view local) const;
  // The first element of this local name below this one, depth-first in document order.
  std::optional<XmlElement> descendant(std::string_view local) const;
  // Every element of this local name below this one, in document order.
  std::vector<XmlElement> descendants(std::string_view local) const;

 private:
  const XmlTree* tree_;
  std::uint32_t index_;
};

// A whole XML document held as a flat list of elements, built without recursion, so neither deep
// nesting nor its destruction can exhaust the stack. Of each mc:AlternateContent only the first
// mc:Choice (or, without one, the mc:Fallback) remains: its children take the place of the
// AlternateContent element, so a reader never sees both branches.
class XmlTree {
 public:
  // Parses `xml` whole; fails with the tokenizer's text, or a reference or UTF-8 error.
  static std::expected<XmlTree, std::string> parse(std::string_view xml);

  // The document's root element.
  XmlElement root() const;

 private:
  friend class XmlElement;
  struct Node {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<std::uint32_t> children;
  };
  void resolve_alternate_content();

  std::vector<Node> nodes_;  // [0] is the document itself, parent of the root element
};

}  // namespace qw::convert
