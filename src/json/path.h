#pragma once

#include <cstddef>
#include <string_view>

#include "json/error.h"

namespace qw::json {

// The place of the value being read: a link to the place that contains it, kept on the reading's
// own call stack, so that the path costs nothing until a failure is recorded.
struct PathNode {
  const PathNode* parent = nullptr;
  PathStep::Kind kind = PathStep::Kind::unknown;
  std::string_view key;  // key and variant steps; must outlive the reading of the value
  std::size_t index = 0;
  bool root = true;

  static PathNode child_key(const PathNode* parent, std::string_view key) {
    return PathNode{parent, PathStep::Kind::key, key, 0, false};
  }
  static PathNode child_index(const PathNode* parent, std::size_t index) {
    return PathNode{parent, PathStep::Kind::index, {}, index, false};
  }
  static PathNode child_variant(const PathNode* parent, std::string_view name) {
    return PathNode{parent, PathStep::Kind::variant, name, 0, false};
  }
  static PathNode child_unknown(const PathNode* parent) {
    return PathNode{parent, PathStep::Kind::unknown, {}, 0, false};
  }
};

// Holds the first path recorded during one reading; later recordings are ignored, so the
// innermost place of a failure wins as the failure travels outwards.
class PathRecorder {
 public:
  void record(const PathNode* node);
  bool recorded() const { return recorded_; }
  const JsonPath& path() const { return path_; }

 private:
  bool recorded_ = false;
  JsonPath path_;
};

}  // namespace qw::json
