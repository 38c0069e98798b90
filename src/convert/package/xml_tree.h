#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/block_vector.h"

namespace qw::convert {

class XmlTree;
class XmlElementRange;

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

  // The child elements (of one local name), in document order; walked in place, nothing copied.
  XmlElementRange children() const;
  XmlElementRange children(std::string_view local) const;
  std::optional<XmlElement> child(std::string_view local) const;
  // The first element of this local name below this one, depth-first in document order.
  std::optional<XmlElement> descendant(std::string_view local) const;
  // Every element of this local name below this one, in document order.
  XmlElementRange descendants(std::string_view local) const;

 private:
  friend class XmlTree;
  friend class XmlElementRange;
  std::optional<std::string_view> find_attribute(std::string_view local, bool prefixed_only) const;

  const XmlTree* tree_;
  std::uint32_t index_;
};

// Elements below one element, walked lazily for a range-for: its children, or all its descendants
// depth-first, optionally only those of one local name. An iterator stands on its own: it may
// outlive its range, not the tree.
class XmlElementRange {
 public:
  class iterator {
   public:
    using value_type = XmlElement;
    using difference_type = std::ptrdiff_t;
    XmlElement operator*() const { return XmlElement(*tree_, current_); }
    iterator& operator++();
    bool operator==(std::default_sentinel_t) const { return done_; }

   private:
    friend class XmlElementRange;
    struct Span {
      std::uint32_t next, end;
    };
    explicit iterator(const XmlElementRange& range);
    void advance();

    const XmlTree* tree_;
    std::string_view local_;
    bool deep_;
    std::uint32_t current_ = 0;
    bool done_ = false;
    Span span_;
    std::vector<Span> resume_;  // where to go on after the branch of an mc:AlternateContent
  };

  iterator begin() const { return iterator(*this); }
  std::default_sentinel_t end() const { return {}; }
  bool empty() const { return begin() == end(); }

 private:
  friend class XmlElement;
  friend class XmlTree;
  XmlElementRange(const XmlTree& tree, std::uint32_t parent, std::string_view local, bool deep)
      : tree_(&tree), parent_(parent), local_(local), deep_(deep) {}

  const XmlTree* tree_;
  std::uint32_t parent_;
  std::string_view local_;  // empty: every element
  bool deep_;
};

// A whole XML document, kept compact so that its cost follows the bytes it holds rather than its
// element count: the tree owns the document's bytes, an element is eight bytes (where its tag
// starts, where its subtree ends), names and attributes are read from the tag when asked, and
// text is a slice of the bytes unless references or interleaved children make it a copy. Built
// without recursion, so neither deep nesting nor its destruction can exhaust the stack; nesting
// stops at kMaxDepth, far past any real document, so that the open elements cost a few MiB at most. Of each mc:AlternateContent only the first mc:Choice (or,
// without one, the mc:Fallback) counts: its children take the place of the AlternateContent
// element, so a reader never sees both branches.
class XmlTree {
 public:
  static constexpr std::size_t kMaxDepth = 1'000'000;

  // Parses `xml` whole; fails with the tokenizer's text, or a reference, UTF-8, depth or size error.
  static std::expected<XmlTree, std::string> parse(std::string xml);

  // The document's root element.
  XmlElement root() const { return XmlElement(*this, root_); }

 private:
  friend class XmlElement;
  friend class XmlElementRange;
  class Builder;

  // An element: `at` is where its tag starts, `end` the index past its last descendant. A text
  // node (kText set) holds an element's text, as its last descendant: `at` is where the text starts
  // in the document, or in `texts_` with kCopied, and `end` its length.
  struct Node {
    std::uint32_t at;
    std::uint32_t end;
  };
  static constexpr std::uint32_t kText = 1u << 31;
  static constexpr std::uint32_t kHasText = 1u << 30;  // of an element
  static constexpr std::uint32_t kCopied = 1u << 30;   // of a text node
  static constexpr std::uint32_t kOffsetMask = kCopied - 1;

  // An attribute value with references, resolved into `texts_`.
  struct ResolvedValue {
    std::uint32_t raw_offset;  // of the raw value in the document
    std::uint32_t at;          // in texts_
    std::uint32_t length;
  };

  using NodeBlocks = util::BlockVector<Node, 32768, std::uint32_t>;

  bool is_text(std::uint32_t index) const { return (nodes_[index].at & kText) != 0; }
  std::uint32_t offset(std::uint32_t index) const { return nodes_[index].at & kOffsetMask; }
  std::string_view name_of(std::uint32_t index) const;
  std::string_view local_name_of(std::uint32_t index) const;
  // The branch of an mc:AlternateContent element that counts, or none.
  std::optional<std::uint32_t> alternate_branch(std::uint32_t index) const;

  std::string xml_;
  std::string texts_;  // texts that are no single slice of xml_, and resolved attribute values
  std::vector<ResolvedValue> resolved_values_;  // by raw_offset
  NodeBlocks nodes_;  // [0] is the document itself, parent of the root element
  std::uint32_t root_ = 0;
};

}  // namespace qw::convert
