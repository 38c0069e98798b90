#include "convert/package/ooxml_package.h"

#include "convert/package/ooxml_relationships.h"

namespace qw::convert {

std::expected<std::string, std::string> read_part(ZipReader& archive, std::string_view part) {
  auto entry = archive.read_entry(part);
  if (!entry) return std::unexpected(std::string(part) + ": " + entry.error().text);
  return std::move(*entry);
}

std::expected<PartRelationships, std::string> read_relationships(ZipReader& archive, std::string_view part) {
  auto all = read_package_relationships(archive, part);
  if (!all) return std::unexpected(std::move(all.error()));
  PartRelationships rels;
  for (PackageRelationship& relationship : all->list) {
    if (relationship.external) continue;
    std::string_view kind = relationship.type;
    rels.by_type.emplace(std::string(kind.substr(kind.rfind('/') + 1)), relationship.target);
    rels.by_id.emplace(std::move(relationship.id), std::move(relationship.target));
  }
  return rels;
}

}  // namespace qw::convert
