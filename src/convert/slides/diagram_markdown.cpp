#include "convert/slides/diagram_markdown.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "convert/slides/slide_markdown_text.h"
#include "convert/slides/slide_paragraphs.h"

namespace qw::convert {

namespace {

struct Connection {
  std::uint64_t order;
  std::string child;
};

std::uint64_t order_of(const XmlElement& connection) {
  std::uint64_t value = 0;
  for (char c : connection.attribute("srcOrd").value_or("")) {
    if (c < '0' || c > '9' || value > (std::uint64_t{1} << 40)) break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::string render_diagram(const XmlTree& data_model) {
  auto point_list = data_model.root().child("ptLst");
  if (!point_list) return "";
  std::map<std::string, std::string, std::less<>> texts;  // model id → text of a node point
  std::string document_id;
  for (const XmlElement& point : point_list->children("pt")) {
    std::string id(point.attribute("modelId").value_or(""));
    std::string_view type = point.attribute("type").value_or("node");
    if (type == "doc" && document_id.empty()) document_id = id;
    if (type != "node" && type != "asst") continue;
    auto text = point.child("t");
    texts[id] = text ? text_body_plain_text(*text) : "";
  }
  std::map<std::string, std::vector<Connection>, std::less<>> children;
  if (auto connections = data_model.root().child("cxnLst")) {
    for (const XmlElement& connection : connections->children("cxn")) {
      if (connection.attribute("type").value_or("parOf") != "parOf") continue;
      children[std::string(connection.attribute("srcId").value_or(""))].push_back(
          {order_of(connection), std::string(connection.attribute("destId").value_or(""))});
    }
  }
  for (auto& [parent, list] : children) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  }
  // Depth-first from the document point with an explicit stack; a point is visited once, so a
  // cycle in the connections ends the walk instead of looping.
  std::vector<std::string> lines;
  std::set<std::string, std::less<>> visited{document_id};
  std::vector<std::pair<std::string, std::size_t>> stack;  // id, level
  auto push_children = [&](const std::string& parent, std::size_t level) {
    auto found = children.find(parent);
    if (found == children.end()) return;
    for (auto it = found->second.rbegin(); it != found->second.rend(); ++it) stack.emplace_back(it->child, level);
  };
  push_children(document_id, 0);
  while (!stack.empty()) {
    auto [id, level] = stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    auto text = texts.find(id);
    std::size_t child_level = level;
    if (text != texts.end()) {
      std::string clean = clean_slide_text(text->second);
      if (!clean.empty()) lines.push_back(std::string(2 * level, ' ') + "- " + clean);
      child_level = level + 1;
    }
    push_children(id, child_level);
  }
  std::string out;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (index > 0) out += '\n';
    out += lines[index];
  }
  return out;
}

}  // namespace qw::convert
