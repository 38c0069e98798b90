/*
 * Finds package parts regardless of letter case, reads them whole and indexes a part's internal
 * relationships by id and by type. The walk over the relationships is shared code that calls back
 * once for each of them.
 */
#include "convert/package/ooxml_package.h"

#include "convert/package/ooxml_relationships.h"

namespace qw::convert {

bool has_part(const ZipReader& archive, std::string_view part) { return archive.name_ignoring_case(part).has_value(); }

std::expected<std::string, ZipEntryError> read_part_entry(ZipReader& archive, std::string_view part) {
  std::optional<std::string> entry = archive.name_ignoring_case(part);
  // When no name matches, the requested one is still passed on, so the error comes from the
  // archive itself.
  return archive.read_entry(entry ? *entry : part);
}

std::expected<std::string, std::string> read_part(ZipReader& archive, std::string_view part) {
  auto entry = read_part_entry(archive, part);
  if (!entry) return std::unexpected(std::string(part) + ": " + entry.error().text);
  return std::move(*entry);
}

std::expected<PartRelationships, std::string> read_relationships(ZipReader& archive, std::string_view part) {
  PartRelationships rels;
  auto read = for_each_package_relationship(archive, part, [&rels](PackageRelationship relationship) {
    if (relationship.external) return;
    std::string_view kind = relationship.type;
    // The first target of a type wins. This copy must precede the moves in the next line.
    rels.by_type.emplace(std::string(kind.substr(kind.rfind('/') + 1)), relationship.target);
    rels.by_id.emplace(std::move(relationship.id), std::move(relationship.target));
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return rels;
}

}  // namespace qw::convert
