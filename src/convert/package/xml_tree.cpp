#include "convert/package/xml_tree.h"

#include "convert/package/xml_content.h"
#include "convert/package/xml_tokenizer.h"

namespace qw::convert {

namespace {

constexpr std::string_view kNoRootElement = "no root element";

// Character data is checked to be UTF-8 before it joins the element's text.
std::expected<void, std::string> append_text(const XmlEvent& event, std::string& out) {
  if (event.kind != XmlEvent::Kind::reference) {
    auto checked = xml_check_utf8(event.text);
    if (!checked) return std::unexpected(std::move(checked.error().text));
  }
  auto appended = xml_append_text(event, out);
  if (!appended) return std::unexpected(std::move(appended.error().text));
  return {};
}

}  // namespace

std::expected<XmlTree, std::string> XmlTree::parse(std::string_view xml) {
  XmlTree tree;
  tree.nodes_.push_back({});  // the document node, parent of the root element
  std::vector<std::uint32_t> open{0};
  XmlTokenizer tokenizer(xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(std::move(event.error().text));
    switch (event->kind) {
      case XmlEvent::Kind::end_of_input:
        if (tree.nodes_[0].children.empty()) return std::unexpected(std::string(kNoRootElement));
        tree.resolve_alternate_content();
        return tree;
      case XmlEvent::Kind::start_tag:
      case XmlEvent::Kind::empty_tag: {
        Node node;
        node.name = std::string(event->name);
        for (const XmlAttribute& attribute : xml_attributes(*event)) {
          auto value = xml_unescape(attribute.raw_value);
          if (!value) return std::unexpected(std::move(value.error().text));
          auto checked = xml_check_utf8(*value);
          if (!checked) return std::unexpected(std::move(checked.error().text));
          node.attributes.emplace_back(std::string(attribute.name), std::move(*value));
        }
        auto index = static_cast<std::uint32_t>(tree.nodes_.size());
        tree.nodes_[open.back()].children.push_back(index);
        tree.nodes_.push_back(std::move(node));
        if (event->kind == XmlEvent::Kind::start_tag) open.push_back(index);
        break;
      }
      case XmlEvent::Kind::end_tag:
        open.pop_back();
        break;
      case XmlEvent::Kind::text:
      case XmlEvent::Kind::reference:
      case XmlEvent::Kind::cdata:
        if (open.size() > 1) {
          auto appended = append_text(*event, tree.nodes_[open.back()].text);
          if (!appended) return std::unexpected(std::move(appended.error()));
        }
        break;
      default:
        break;
    }
  }
}

// Nodes come in document order, so every descendant of a node has a larger index: walking
// backwards, a node's children have been rewritten before the node splices their branches in.
void XmlTree::resolve_alternate_content() {
  for (std::size_t index = nodes_.size(); index-- > 0;) {
    std::vector<std::uint32_t>& children = nodes_[index].children;
    bool any = false;
    for (std::uint32_t child : children) any = any || xml_local_name(nodes_[child].name) == "AlternateContent";
    if (!any) continue;
    std::vector<std::uint32_t> resolved;
    for (std::uint32_t child : children) {
      if (xml_local_name(nodes_[child].name) != "AlternateContent") {
        resolved.push_back(child);
        continue;
      }
      std::optional<std::uint32_t> branch;
      for (std::uint32_t option : nodes_[child].children) {
        std::string_view local = xml_local_name(nodes_[option].name);
        if (local == "Choice") {
          branch = option;
          break;
        }
        if (local == "Fallback" && !branch) branch = option;
      }
      if (branch) resolved.insert(resolved.end(), nodes_[*branch].children.begin(), nodes_[*branch].children.end());
    }
    children = std::move(resolved);
  }
}

XmlElement XmlTree::root() const { return XmlElement(*this, nodes_[0].children.front()); }

std::string_view XmlElement::name() const { return tree_->nodes_[index_].name; }

std::string_view XmlElement::local_name() const { return xml_local_name(name()); }

std::string_view XmlElement::text() const { return tree_->nodes_[index_].text; }

std::optional<std::string_view> XmlElement::attribute(std::string_view local) const {
  for (const auto& [name, value] : tree_->nodes_[index_].attributes) {
    if (xml_local_name(name) == local) return value;
  }
  return std::nullopt;
}

std::optional<std::string_view> XmlElement::prefixed_attribute(std::string_view local) const {
  for (const auto& [name, value] : tree_->nodes_[index_].attributes) {
    if (name.find(':') != std::string::npos && xml_local_name(name) == local) return value;
  }
  return std::nullopt;
}

std::vector<XmlElement> XmlElement::children() const {
  std::vector<XmlElement> out;
  for (std::uint32_t child : tree_->nodes_[index_].children) out.emplace_back(*tree_, child);
  return out;
}

std::vector<XmlElement> XmlElement::children(std::string_view local) const {
  std::vector<XmlElement> out;
  for (std::uint32_t child : tree_->nodes_[index_].children) {
    if (xml_local_name(tree_->nodes_[child].name) == local) out.emplace_back(*tree_, child);
  }
  return out;
}

std::optional<XmlElement> XmlElement::child(std::string_view local) const {
  for (std::uint32_t child : tree_->nodes_[index_].children) {
    if (xml_local_name(tree_->nodes_[child].name) == local) return XmlElement(*tree_, child);
  }
  return std::nullopt;
}

std::vector<XmlElement> XmlElement::descendants(std::string_view local) const {
  std::vector<XmlElement> out;
  std::vector<std::uint32_t> stack(tree_->nodes_[index_].children.rbegin(), tree_->nodes_[index_].children.rend());
  while (!stack.empty()) {
    std::uint32_t node = stack.back();
    stack.pop_back();
    if (xml_local_name(tree_->nodes_[node].name) == local) out.emplace_back(*tree_, node);
    const std::vector<std::uint32_t>& children = tree_->nodes_[node].children;
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

std::optional<XmlElement> XmlElement::descendant(std::string_view local) const {
  std::vector<XmlElement> all = descendants(local);
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace qw::convert
