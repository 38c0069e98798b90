/*
 * Stores a document as one flat run of nodes in document order, in which an element's subtree is
 * the indexes from its own up to its `end`. Builder::build feeds the tokenizer's events to open(),
 * add_text() and close(), which check text and attribute values as they come, so that reading them
 * afterwards has no errors to report. Nodes hold offsets into xml_, or into texts_ for text that
 * had to be joined; resolved attribute values live in texts_ as well. XmlElementRange's iterator
 * then walks the nodes, showing the content of a chosen alternate branch as if it stood directly
 * in the parent.
 */
#include "convert/package/xml_tree.h"

#include <algorithm>

#include "convert/package/xml_tokenizer.h"

namespace qw::convert {

namespace {

constexpr std::string_view kNoRootElement = "no root element";
constexpr std::string_view kAlternateContent = "AlternateContent";

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace

// Builds the tree from the tokenizer's events. Text is gathered per open element: a single
// piece of character data stays a slice of the document; several pieces, or references, are
// joined in `pending_`, whose tail belongs to the innermost open element that has text.
class XmlTree::Builder {
 public:
  explicit Builder(XmlTree& tree) : tree_(tree) {}

  std::expected<void, std::string> build() {
    // Node 0 is the document itself and has no tag. Its entry at the bottom of open_ is what makes
    // a size above 1 mean "inside an element".
    tree_.nodes_.push_back(Node{0, 0});
    open_.push_back(Open{0, 0});
    XmlTokenizer tokenizer(tree_.xml_);
    while (true) {
      auto event = tokenizer.next();
      if (!event) return failure(std::move(event.error().text));
      switch (event->kind) {
        case XmlEvent::Kind::end_of_input:
          return finish();
        case XmlEvent::Kind::start_tag:
        case XmlEvent::Kind::empty_tag:
          if (auto opened = open(*event); !opened) return opened;
          break;
        case XmlEvent::Kind::end_tag:
          // Cannot pop the document's entry: the tokenizer refuses an end tag that has no open
          // element.
          close();
          break;
        case XmlEvent::Kind::text:
        case XmlEvent::Kind::cdata:
        case XmlEvent::Kind::reference:
          if (open_.size() > 1) {
            if (auto added = add_text(*event); !added) return added;
          }
          break;
        default:
          break;
      }
    }
  }

 private:
  struct Open {
    std::uint32_t node;
    std::uint32_t mark;  // where this element's joined text starts in pending_
    std::uint32_t first_at = 0, first_length = 0;  // its first piece, while it is a slice
    bool has_text = false;
    bool joined = false;  // its text lives in pending_
  };

  // `piece` must be a view into xml_ itself; for a resolved copy the subtraction would be
  // meaningless. Offsets, unlike views, stay right when the tree is moved.
  std::uint32_t offset_in_document(std::string_view piece) const {
    return static_cast<std::uint32_t>(piece.data() - tree_.xml_.data());
  }

  std::expected<void, std::string> open(const XmlEvent& tag) {
    // open_ also counts the document, so this refuses a tag, empty ones included, when kMaxDepth
    // elements are already open around it.
    if (open_.size() > kMaxDepth) {
      return failure("elements nested deeper than " + std::to_string(kMaxDepth) + " at byte " +
                     std::to_string(tag.offset));
    }
    std::size_t position = 0;
    // Values are handled in document order, which keeps resolved_values_ sorted by raw_offset for
    // the binary search in find_attribute.
    while (auto attribute = xml_next_attribute(tag.attributes, position)) {
      if (auto resolved = resolve_value(attribute->raw_value); !resolved) return resolved;
    }
    auto index = tree_.nodes_.size();
    // An end of index + 1 is a subtree of just this node, final for an empty tag; close() raises
    // it for the others.
    tree_.nodes_.push_back(Node{static_cast<std::uint32_t>(tag.offset), index + 1});
    if (tag.kind == XmlEvent::Kind::start_tag) open_.push_back(Open{index, static_cast<std::uint32_t>(pending_.size())});
    return {};
  }

  // Checks a value; one with references is resolved once, here, so reading it later cannot fail.
  std::expected<void, std::string> resolve_value(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) {
      if (auto checked = xml_check_utf8(raw); !checked) return failure(std::move(checked.error().text));
      return {};
    }
    auto value = xml_unescape(raw);
    if (!value) return failure(std::move(value.error().text));
    if (auto checked = xml_check_utf8(*value); !checked) return failure(std::move(checked.error().text));
    // Must come before the append below, since the size of texts_ at this moment is where the
    // value will start.
    tree_.resolved_values_.push_back(ResolvedValue{offset_in_document(raw), static_cast<std::uint32_t>(tree_.texts_.size()),
                                                   static_cast<std::uint32_t>(value->size())});
    tree_.texts_ += *value;
    return {};
  }

  std::expected<void, std::string> add_text(const XmlEvent& event) {
    Open& element = open_.back();
    if (event.kind == XmlEvent::Kind::reference) {
      auto resolved = xml_resolve_reference(event.name);
      if (!resolved) return failure(std::move(resolved.error().text));
      // Joins even when the reference is the first piece, because its resolved text does not stand
      // in the document as a slice.
      join(element);
      pending_ += *resolved;
      return {};
    }
    if (auto checked = xml_check_utf8(event.text); !checked) return failure(std::move(checked.error().text));
    // An empty CDATA section must not count as a piece, or it would force a join for nothing.
    if (event.text.empty()) return {};
    if (!element.has_text) {
      element.has_text = true;
      element.first_at = offset_in_document(event.text);
      element.first_length = static_cast<std::uint32_t>(event.text.size());
      return {};
    }
    join(element);
    pending_ += event.text;
    return {};
  }

  // From the second piece on, the element's text is joined in pending_.
  void join(Open& element) {
    if (element.joined) return;
    if (element.has_text) pending_.append(tree_.xml_, element.first_at, element.first_length);
    element.has_text = true;
    element.joined = true;
  }

  void close() {
    Open element = open_.back();
    open_.pop_back();
    if (element.has_text) {
      // In a text node `end` holds the length of the text, not a node index, so code that hops by
      // `end` has to test is_text first.
      Node text{element.first_at | kText, element.first_length};
      if (element.joined) {
        // Children cut pending_ back to their own mark when they close, so all from this mark on
        // belongs to this element. With x, a child holding y, then z, the child's y stays a slice,
        // the parent joins "xz" from its mark, and the resize drops it again.
        std::size_t length = pending_.size() - element.mark;
        text = Node{static_cast<std::uint32_t>(tree_.texts_.size()) | kText | kCopied, static_cast<std::uint32_t>(length)};
        tree_.texts_.append(pending_, element.mark, length);
        pending_.resize(element.mark);
      }
      // Pushed after all the children and just before `end` is set, so an element's own text is
      // the last node of its subtree; text() and alternate_branch() depend on this.
      tree_.nodes_.push_back(text);
      tree_.nodes_[element.node].at |= kHasText;
    }
    tree_.nodes_[element.node].end = tree_.nodes_.size();
  }

  std::expected<void, std::string> finish() {
    tree_.nodes_[0].end = tree_.nodes_.size();
    // Goes through the ordinary walk, so alternate content at the top level gives way to its
    // branch here too, and the root is the first element the walk yields.
    XmlElementRange top(tree_, 0, {}, false);
    auto first = top.begin();
    if (first == top.end()) return failure(std::string(kNoRootElement));
    tree_.root_ = (*first).index_;
    return {};
  }

  XmlTree& tree_;
  std::vector<Open> open_;  // at most kMaxDepth + 1 deep
  std::string pending_;
};

std::expected<XmlTree, std::string> XmlTree::parse(std::string xml) {
  XmlTree tree;
  // Offsets share their word with two flags.
  if (xml.size() > kOffsetMask) return failure("XML part larger than " + std::to_string(kOffsetMask) + " bytes");
  // The string has to be in its final place before building, as the builder measures offsets
  // against xml_.
  tree.xml_ = std::move(xml);
  auto built = Builder(tree).build();
  if (!built) return std::unexpected(std::move(built.error()));
  return tree;
}

std::string_view XmlTree::name_of(std::uint32_t index) const { return xml_tag_name(xml_, offset(index)); }

std::string_view XmlTree::local_name_of(std::uint32_t index) const { return xml_local_name(name_of(index)); }

std::optional<std::uint32_t> XmlTree::alternate_branch(std::uint32_t index) const {
  std::optional<std::uint32_t> branch;
  // Hops from sibling to sibling by `end`. The first Choice is taken on its name alone, even when
  // a Fallback stands before it; otherwise the first Fallback is, and with neither there is no
  // branch.
  for (std::uint32_t option = index + 1; option < nodes_[index].end; option = nodes_[option].end) {
    if (is_text(option)) break;  // the last node of the subtree
    std::string_view local = local_name_of(option);
    if (local == "Choice") return option;
    if (local == "Fallback" && !branch) branch = option;
  }
  return branch;
}

std::string_view XmlElement::name() const { return tree_->name_of(index_); }

std::string_view XmlElement::local_name() const { return tree_->local_name_of(index_); }

std::string_view XmlElement::text() const {
  const XmlTree::Node& element = tree_->nodes_[index_];
  // Covers the element's own text only; text of nested elements hangs on their own nodes.
  if ((element.at & XmlTree::kHasText) == 0) return {};
  const XmlTree::Node& text = tree_->nodes_[element.end - 1];
  const std::string& source = (text.at & XmlTree::kCopied) != 0 ? tree_->texts_ : tree_->xml_;
  return std::string_view(source).substr(text.at & XmlTree::kOffsetMask, text.end);
}

std::optional<std::string_view> XmlElement::find_attribute(std::string_view local, bool prefixed_only) const {
  std::string_view raw = xml_tag_attributes(tree_->xml_, tree_->offset(index_));
  std::size_t position = 0;
  while (auto attribute = xml_next_attribute(raw, position)) {
    // Lets a caller ask for r:id on a tag that also has a plain id, which would otherwise match if
    // it came first.
    if (prefixed_only && attribute->name.find(':') == std::string_view::npos) continue;
    if (xml_local_name(attribute->name) != local) continue;
    std::string_view value = attribute->raw_value;
    if (value.find('&') == std::string_view::npos) return value;
    auto raw_offset = static_cast<std::uint32_t>(value.data() - tree_->xml_.data());
    const auto& resolved = tree_->resolved_values_;
    // The search needs no test for a miss: open() recorded each value that holds a "&" under this
    // same offset, or the parse failed.
    auto found = std::lower_bound(resolved.begin(), resolved.end(), raw_offset,
                                  [](const XmlTree::ResolvedValue& v, std::uint32_t at) { return v.raw_offset < at; });
    return std::string_view(tree_->texts_).substr(found->at, found->length);
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlElement::attribute(std::string_view local) const {
  return find_attribute(local, false);
}

std::optional<std::string_view> XmlElement::prefixed_attribute(std::string_view local) const {
  return find_attribute(local, true);
}

XmlElementRange XmlElement::children() const { return XmlElementRange(*tree_, index_, {}, false); }

XmlElementRange XmlElement::children(std::string_view local) const {
  return XmlElementRange(*tree_, index_, local, false);
}

XmlElementRange XmlElement::descendants(std::string_view local) const {
  return XmlElementRange(*tree_, index_, local, true);
}

std::optional<XmlElement> XmlElement::child(std::string_view local) const {
  for (XmlElement element : children(local)) return element;
  return std::nullopt;
}

std::optional<XmlElement> XmlElement::descendant(std::string_view local) const {
  for (XmlElement element : descendants(local)) return element;
  return std::nullopt;
}

XmlElementRange::iterator::iterator(const XmlElementRange& range)
    : tree_(range.tree_),
      local_(range.local_),
      deep_(range.deep_),
      span_{range.parent_ + 1, range.tree_->nodes_[range.parent_].end} {
  // Settles on the first match at once, so a new iterator is either on an element or done.
  advance();
}

XmlElementRange::iterator& XmlElementRange::iterator::operator++() {
  // Children go on at the next sibling, descendants at the next node in document order.
  span_.next = deep_ ? current_ + 1 : tree_->nodes_[current_].end;
  advance();
  return *this;
}

// Moves to the next element of the walk at or after span_.next: text nodes are passed, an
// alternate-content element gives way to its branch, and a finished branch resumes its parent.
void XmlElementRange::iterator::advance() {
  const XmlTree& tree = *tree_;
  while (true) {
    if (span_.next >= span_.end) {
      if (resume_.empty()) {
        done_ = true;
        return;
      }
      span_ = resume_.back();
      resume_.pop_back();
      continue;
    }
    std::uint32_t index = span_.next;
    if (tree.is_text(index)) {
      ++span_.next;
      continue;
    }
    std::string_view local = tree.local_name_of(index);
    if (local == kAlternateContent) {
      // Remembers what follows the alternate content. Say a parent's span is 2 to 8, with
      // alternate content at 2 ending at 7, and its Choice at 3 ending at 5: {7, 8} is saved and
      // the walk goes on over {4, 5}, the Choice's content without the Choice itself. At 5 the
      // saved span returns and node 7 is next. Nested alternates stack up in the same way.
      resume_.push_back(Span{tree.nodes_[index].end, span_.end});
      auto branch = tree.alternate_branch(index);
      // Without a branch the empty span makes the next round take the saved one straight away.
      span_ = branch ? Span{*branch + 1, tree.nodes_[*branch].end} : Span{0, 0};
      continue;
    }
    if (local_.empty() || local == local_) {
      current_ = index;
      return;
    }
    // A descendant walk enters an element that does not match, while a child walk jumps over its
    // whole subtree.
    span_.next = deep_ ? index + 1 : tree.nodes_[index].end;
  }
}

}  // namespace qw::convert
