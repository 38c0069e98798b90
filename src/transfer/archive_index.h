#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Hash indexes over a workspace archive, keyed by views of the archive's own texts: nothing is
// copied, so an index must not outlive the archive it was built from.
namespace qw::transfer {

using IdSet = std::unordered_set<std::string_view>;

// A document version's key.
struct VersionKey {
  std::string_view document_id;
  std::int64_t version;
  bool operator==(const VersionKey&) const = default;
};

// A project entry's key.
struct PathKey {
  std::string_view project_id;
  std::string_view path;
  bool operator==(const PathKey&) const = default;
};

struct ArchiveKeyHash {
  std::size_t operator()(const VersionKey& key) const {
    return combine(std::hash<std::string_view>{}(key.document_id), std::hash<std::int64_t>{}(key.version));
  }
  std::size_t operator()(const PathKey& key) const {
    return combine(std::hash<std::string_view>{}(key.project_id), std::hash<std::string_view>{}(key.path));
  }

 private:
  static std::size_t combine(std::size_t a, std::size_t b) { return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2)); }
};

template <class T>
IdSet id_set(const std::vector<T>& list) {
  IdSet ids;
  ids.reserve(list.size());
  for (const T& item : list) ids.insert(item.id);
  return ids;
}

}  // namespace qw::transfer
