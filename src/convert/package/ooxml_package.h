#pragma once

#include <expected>
#include <map>
#include <string>
#include <string_view>

#include "convert/package/zip_reader.h"

namespace qw::convert {

// The relationships of one part of an OOXML package (XLSX, XLSB): id → target part name, and
// type → the first target of that type (the type's last path segment, "sharedStrings"). Targets
// are resolved against the part's folder. A missing relationships part gives empty maps.
struct PartRelationships {
  std::map<std::string, std::string, std::less<>> by_id;
  std::map<std::string, std::string, std::less<>> by_type;
};

std::expected<PartRelationships, std::string> read_relationships(ZipReader& archive, std::string_view part);

// Part names compare without regard to ASCII letter case, as the package format has it: the part
// "xl/sharedStrings.xml" is the entry "xl/SharedStrings.xml" when the package holds no entry of
// exactly that name. Every reader of OOXML parts finds them through these.
bool has_part(const ZipReader& archive, std::string_view part);

// The part's entry read whole, with the archive's error.
std::expected<std::string, ZipEntryError> read_part_entry(ZipReader& archive, std::string_view part);

// The part read whole, its failure as "part: archive error".
std::expected<std::string, std::string> read_part(ZipReader& archive, std::string_view part);

}  // namespace qw::convert
