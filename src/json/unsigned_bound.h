#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "json/describe.h"
#include "json/error.h"
#include "json/path.h"

// The unsigned integers a described value holds, checked against a bound: the readers take
// unsigned members up to 18446744073709551615, more than storage keeps in a signed 64-bit column.
namespace qw::json {

namespace detail {

template <class T>
inline constexpr bool kIsOptional = false;
template <class X>
inline constexpr bool kIsOptional<std::optional<X>> = true;

template <class T>
inline constexpr bool kIsList = false;
template <class X>
inline constexpr bool kIsList<std::vector<X>> = true;
template <class X, std::size_t N>
inline constexpr bool kIsList<std::array<X, N>> = true;

template <class T>
inline constexpr bool kIsMap = false;
template <class X>
inline constexpr bool kIsMap<std::map<std::string, X>> = true;
template <class X>
inline constexpr bool kIsMap<std::unordered_map<std::string, X>> = true;

template <class T>
bool unsigned_within(const T& value, std::uint64_t bound, const ReadPosition* at, PathRecorder& found) {
  if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
    if (value <= bound) return true;
    found.record_failure_path(at);
    return false;
  } else if constexpr (kIsOptional<T>) {
    return !value || unsigned_within(*value, bound, at, found);
  } else if constexpr (kIsList<T>) {
    std::size_t index = 0;
    for (const auto& element : value) {
      const ReadPosition node = ReadPosition::child_index(at, index++);
      if (!unsigned_within(element, bound, &node, found)) return false;
    }
    return true;
  } else if constexpr (kIsMap<T>) {
    for (const auto& [key, element] : value) {
      const ReadPosition node = ReadPosition::child_key(at, key);
      if (!unsigned_within(element, bound, &node, found)) return false;
    }
    return true;
  } else if constexpr (RecordType<T>) {
    return std::apply(
        [&](const auto&... field) {
          auto member_within = [&](const auto& f) {
            const ReadPosition node = ReadPosition::child_key(at, f.key);
            return unsigned_within(value.*(f.member), bound, &node, found);
          };
          return (member_within(field) && ...);
        },
        description<T>.fields);
  } else if constexpr (TaggedType<T> || UntaggedType<T>) {
    // The chosen alternative's members stand beside "type" in the same object.
    return std::visit([&](const auto& alternative) { return unsigned_within(alternative, bound, at, found); },
                      as_variant(value));
  } else {
    // Texts, booleans, signed and floating numbers, enumerations and free JSON values.
    return true;
  }
}

}  // namespace detail

// The path of the first unsigned integer member of `value` above `bound`, in the order the
// members are written ("project_entries[1].byte_length"), or none when every one is within it.
template <class T>
std::optional<JsonPath> first_unsigned_above(const T& value, std::uint64_t bound) {
  const ReadPosition root;
  PathRecorder found;
  if (detail::unsigned_within(value, bound, &root, found)) return std::nullopt;
  return found.path();
}

}  // namespace qw::json
