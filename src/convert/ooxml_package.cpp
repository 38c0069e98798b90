/*
 * Reads single parts of a ZIP-based OOXML package and turns a part's relationships file into two
 * lookup maps. The relationships part's name is derived from the part's own name, its XML is
 * scanned token by token, and each internal target is resolved to a full part name before it is
 * stored. Failures come back as text that starts with the name of the part concerned.
 */
#include "convert/ooxml_package.h"

#include <vector>

#include "convert/xml_content.h"

namespace qw::convert {

namespace {

// "xl/worksheets/../x.xml" → "xl/x.xml"; a target starting with "/" is absolute.
std::string resolve_target(std::string_view folder, std::string_view target) {
  // The folder is empty or ends in a slash, so plain concatenation is enough here.
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
  std::vector<std::string> segments;
  std::size_t start = 0;
  while (start <= joined.size()) {
    std::size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string segment = joined.substr(start, slash - start);
    if (segment == "..") {
      // A ".." above the package root is dropped, so the result cannot climb out of the package.
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(std::move(segment));
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& segment : segments) out += (out.empty() ? "" : "/") + segment;
  return out;
}

}  // namespace

std::expected<std::string, std::string> read_part(ZipReader& archive, std::string_view part) {
  auto entry = archive.read_entry(part);
  if (!entry) return std::unexpected(std::string(part) + ": " + entry.error().text);
  return std::move(*entry);
}

std::expected<PartRelationships, std::string> read_relationships(ZipReader& archive, std::string_view part) {
  // For "xl/workbook.xml" the folder is "xl/" and the name built is "xl/_rels/workbook.xml.rels".
  std::size_t slash = part.rfind('/');
  std::string folder(slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1));
  std::string rels_name = folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
  PartRelationships rels;
  if (!archive.contains(rels_name)) return rels;
  auto xml = read_part(archive, rels_name);
  if (!xml) return std::unexpected(xml.error());
  XmlTokenizer tokenizer(*xml);
  while (true) {
    auto event = tokenizer.next();
    if (!event) return std::unexpected(rels_name + ": " + event.error().text);
    if (event->kind == XmlEvent::Kind::end_of_input) return rels;
    bool tag = event->kind == XmlEvent::Kind::start_tag || event->kind == XmlEvent::Kind::empty_tag;
    if (!tag || xml_local_name(event->name) != "Relationship") continue;
    auto id = xml_attribute(*event, "Id");
    auto target = xml_attribute(*event, "Target");
    auto type = xml_attribute(*event, "Type");
    if (!id || !target || xml_attribute(*event, "TargetMode") == "External") continue;
    std::string resolved = resolve_target(folder, *target);
    if (type) {
      std::string_view kind = *type;
      // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole type.
      kind = kind.substr(kind.rfind('/') + 1);
      // emplace leaves an existing key alone, so the first target of a type stays. The target is
      // copied here because by_id takes it by move below.
      rels.by_type.emplace(std::string(kind), resolved);
    }
    rels.by_id.emplace(std::move(*id), std::move(resolved));
  }
}

}  // namespace qw::convert
