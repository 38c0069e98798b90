#pragma once

#include <cstdint>
#include <string>

namespace qw::yjs {

enum class ErrorKind : std::uint8_t {
  malformed_update,    // the bytes are no v1 update (truncated, unknown tag, bad UTF-8, overflow, too deep)
  unapplicable_update, // the update decodes but refers to structs in a way no document can hold
  too_deep,            // a value nests deeper than the library follows
};

struct Error {
  ErrorKind kind;
  std::string message;
};

// How deep shared types and plain values may nest; deeper input is refused rather than followed.
inline constexpr int kMaxNesting = 100;

}  // namespace qw::yjs
