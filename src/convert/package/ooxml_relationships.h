#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/package/xml_tree.h"
#include "convert/package/zip_reader.h"

namespace qw::convert {

// One relationship of a package part. An internal target is resolved to the part name it points
// at ("ppt/slides/slide1.xml"); an external one (TargetMode="External") is kept as written.
struct PackageRelationship {
  std::string id;
  std::string type;
  std::string target;
  bool external = false;

  // Whether the type's last path segment is `kind` ("slide", "notesSlide", "hyperlink").
  bool is(std::string_view kind) const;
};

// A part's relationships in document order, found by id in logarithmic time: a part may hold
// hundreds of thousands, each named by a slide entry, a sheet or a hyperlink.
class PackageRelationships {
 public:
  PackageRelationships() = default;
  explicit PackageRelationships(std::vector<PackageRelationship> list);

  const std::vector<PackageRelationship>& list() const { return list_; }

  // The first relationship of that id, as a scan in document order would find it.
  const PackageRelationship* by_id(std::string_view id) const;
  const PackageRelationship* first_of(std::string_view kind) const;

 private:
  std::vector<PackageRelationship> list_;
  std::vector<std::size_t> by_id_;  // positions in list_, ordered by id, equal ids by position
};

// The relationships of `part`, read from "<folder>/_rels/<file>.rels"; a part without a
// relationships part has none. Fails with "<rels part>: <error>".
std::expected<PackageRelationships, std::string> read_package_relationships(ZipReader& archive, std::string_view part);

// The same, each relationship handed to `visit` as it is read, so that a reader keeping only some
// of them never holds the whole list.
std::expected<void, std::string> for_each_package_relationship(ZipReader& archive, std::string_view part,
                                                               const std::function<void(PackageRelationship)>& visit);

// The entry `part` parsed whole. Fails with "<part>: <archive or XML error>".
std::expected<XmlTree, std::string> read_xml_part(ZipReader& archive, std::string_view part);

// `target` resolved against the folder of `source_part`: "/" starts at the package root, "." and
// ".." segments are applied (never above the root).
std::string resolve_part_target(std::string_view source_part, std::string_view target);

}  // namespace qw::convert
