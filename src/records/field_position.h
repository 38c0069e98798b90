#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "json/describe.h"

namespace qw::records {

// The position (1-based, in declaration order) of the member of record T whose key equals `key`
// byte for byte, or none for a key the record does not have.
template <json::RecordType T>
std::optional<std::size_t> field_position(std::string_view key) {
  const auto& keys = json::description<T>.keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i + 1;
  }
  return std::nullopt;
}

}  // namespace qw::records
