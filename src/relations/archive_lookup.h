#pragma once

#include <string_view>
#include <unordered_map>

#include "records/workspace_archive.h"

namespace qw::relations {

// First-match lookups by id over the lists of a workspace archive held in memory: each id gives
// the first record of its list that carries it, the one a search in list order would find, in
// constant time. Holds views into the archive, which must outlive it.
class ArchiveLookup {
 public:
  // Implicit on purpose: a caller with one side to look up may pass the archive itself.
  ArchiveLookup(const records::WorkspaceArchive& archive);  // NOLINT(google-explicit-constructor)

  const records::Document* document(std::string_view id) const { return find(documents_, id); }
  const records::Anchor* anchor(std::string_view id) const { return find(anchors_, id); }
  const records::Context* context(std::string_view id) const { return find(contexts_, id); }
  const records::Canvas* canvas(std::string_view id) const { return find(canvases_, id); }

 private:
  template <class T>
  using Index = std::unordered_map<std::string_view, const T*>;
  template <class T>
  static const T* find(const Index<T>& index, std::string_view id) {
    auto found = index.find(id);
    return found == index.end() ? nullptr : found->second;
  }

  Index<records::Document> documents_;
  Index<records::Anchor> anchors_;
  Index<records::Context> contexts_;
  Index<records::Canvas> canvases_;
};

}  // namespace qw::relations
