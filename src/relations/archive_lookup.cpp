/*
 * Builds the four id indexes once, in the constructor, so a later lookup is a hash search instead
 * of a walk through a list.
 */
#include "relations/archive_lookup.h"

#include <vector>

namespace qw::relations {

namespace {

template <class T>
std::unordered_map<std::string_view, const T*> first_by_id(const std::vector<T>& list) {
  // Values point at the vector's own elements, so growing or reordering that list invalidates the
  // index.
  std::unordered_map<std::string_view, const T*> index;
  index.reserve(list.size());
  for (const T& item : list) index.emplace(item.id, &item);  // emplace keeps the first
  return index;
}

}  // namespace

ArchiveLookup::ArchiveLookup(const records::WorkspaceArchive& archive)
    : documents_(first_by_id(archive.documents)),
      anchors_(first_by_id(archive.anchors)),
      contexts_(first_by_id(archive.contexts)),
      canvases_(first_by_id(archive.canvases)) {}

}  // namespace qw::relations
