/*
 * Loads a part's relationships and resolves their targets to part names. One function finds the
 * relationships part, parses it into a tree and hands each usable entry to a visitor; the list
 * reader is built on it by collecting those entries into an object that can be searched by id or
 * by type.
 */
#include "convert/package/ooxml_relationships.h"

#include <algorithm>
#include <utility>

#include "convert/package/ooxml_package.h"

namespace qw::convert {

namespace {

std::string_view folder_of(std::string_view part) {
  std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : part.substr(0, slash);
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels"; a part without a folder gives "_rels/" and
// its name.
std::string relationships_part(std::string_view part) {
  std::size_t slash = part.rfind('/');
  std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
  std::string folder(folder_of(part));
  return (folder.empty() ? "" : folder + "/") + "_rels/" + std::string(file) + ".rels";
}

}  // namespace

// Compares only the last path segment of the type, so the same kind matches under different
// namespace prefixes. A type without a slash is compared whole.
bool PackageRelationship::is(std::string_view kind) const {
  std::size_t slash = type.rfind('/');
  return std::string_view(type).substr(slash == std::string::npos ? 0 : slash + 1) == kind;
}

// Keeps the list in document order for first_of and sorts a separate vector of positions for
// by_id. The sort is stable, so entries with the same id stay in document order.
PackageRelationships::PackageRelationships(std::vector<PackageRelationship> list) : list_(std::move(list)) {
  by_id_.resize(list_.size());
  for (std::size_t i = 0; i < by_id_.size(); ++i) by_id_[i] = i;
  std::stable_sort(by_id_.begin(), by_id_.end(),
                   [this](std::size_t a, std::size_t b) { return list_[a].id < list_[b].id; });
}

// A binary search; lower_bound lands on the first of equal ids, so a duplicate id gives the
// earliest entry. The pointer is into this object's list and is valid only as long as that is.
const PackageRelationship* PackageRelationships::by_id(std::string_view id) const {
  auto found = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                                [this](std::size_t position, std::string_view key) { return list_[position].id < key; });
  if (found == by_id_.end() || list_[*found].id != id) return nullptr;
  return &list_[*found];
}

const PackageRelationship* PackageRelationships::first_of(std::string_view kind) const {
  for (const PackageRelationship& relationship : list_) {
    if (relationship.is(kind)) return &relationship;
  }
  return nullptr;
}

std::expected<XmlTree, std::string> read_xml_part(ZipReader& archive, std::string_view part) {
  auto bytes = read_part(archive, part);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto tree = XmlTree::parse(std::move(*bytes));
  // The part name is added here because the parser's error lacks it, while read_part has already
  // put it in its own.
  if (!tree) return std::unexpected(std::string(part) + ": " + tree.error());
  return tree;
}

std::expected<PackageRelationships, std::string> read_package_relationships(ZipReader& archive,
                                                                            std::string_view part) {
  std::vector<PackageRelationship> list;
  auto read = for_each_package_relationship(
      archive, part, [&list](PackageRelationship relationship) { list.push_back(std::move(relationship)); });
  if (!read) return std::unexpected(std::move(read.error()));
  return PackageRelationships(std::move(list));
}

// Calls the visitor in document order. A part with no relationships part counts as success with no
// calls, and a parse failure is reported before the first call.
std::expected<void, std::string> for_each_package_relationship(ZipReader& archive, std::string_view part,
                                                               const std::function<void(PackageRelationship)>& visit) {
  std::string rels = relationships_part(part);
  if (!has_part(archive, rels)) return {};
  auto tree = read_xml_part(archive, rels);
  if (!tree) return std::unexpected(std::move(tree.error()));
  for (const XmlElement& element : tree->root().children("Relationship")) {
    auto id = element.attribute("Id");
    auto target = element.attribute("Target");
    if (!id || !target) continue;  // points nowhere
    PackageRelationship relationship;
    relationship.id = std::string(*id);
    relationship.type = std::string(element.attribute("Type").value_or(""));
    relationship.external = element.attribute("TargetMode") == "External";
    // An external target is kept as written, since it does not name a part of this package.
    relationship.target = relationship.external ? std::string(*target) : resolve_part_target(part, *target);
    visit(std::move(relationship));
  }
  return {};
}

// From "xl/worksheets/sheet1.xml" the target "../media/a.png" pushes xl and worksheets, drops
// worksheets and gives "xl/media/a.png". Surplus ".." segments are ignored at the root, and the
// result never starts with a slash.
std::string resolve_part_target(std::string_view source_part, std::string_view target) {
  std::vector<std::string_view> segments;
  auto push_path = [&segments](std::string_view path) {
    while (!path.empty()) {
      std::size_t slash = path.find('/');
      std::string_view segment = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        if (!segments.empty()) segments.pop_back();
        continue;
      }
      segments.push_back(segment);
    }
  };
  // A target with a leading slash counts from the package root, so the source's folder is left
  // out.
  if (!target.starts_with('/')) push_path(folder_of(source_part));
  push_path(target);
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += '/';
    out += segment;
  }
  return out;
}

}  // namespace qw::convert
