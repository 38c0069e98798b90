#pragma once

#include <cstddef>
#include <string_view>

#include "json/error.h"

namespace qw::json {

// The place of the value being read: a link to the place that contains it, kept on the reading's
// own call stack, so that the path costs nothing until a failure is recorded.
struct ReadPosition {
  const ReadPosition* parent = nullptr;
  PathStep::Kind kind = PathStep::Kind::unknown;
  std::string_view key;  // key and variant steps; must outlive the reading of the value
  std::size_t index = 0;
  bool root = true;

  static ReadPosition child_key(const ReadPosition* parent, std::string_view key) {
    return ReadPosition{parent, PathStep::Kind::key, key, 0, false};
  }
  static ReadPosition child_index(const ReadPosition* parent, std::size_t index) {
    return ReadPosition{parent, PathStep::Kind::index, {}, index, false};
  }
  static ReadPosition child_variant(const ReadPosition* parent, std::string_view name) {
    return ReadPosition{parent, PathStep::Kind::variant, name, 0, false};
  }
  static ReadPosition child_unknown(const ReadPosition* parent) {
    return ReadPosition{parent, PathStep::Kind::unknown, {}, 0, false};
  }
};

// Holds the first path recorded during one reading; later recordings are ignored, so the
// innermost place of a failure wins as the failure travels outwards.
class PathRecorder {
 public:
  void record_failure_path(const ReadPosition* position);
  bool recorded() const { return recorded_; }
  const JsonPath& path() const { return path_; }

 private:
  bool recorded_ = false;
  JsonPath path_;
};

}  // namespace qw::json
