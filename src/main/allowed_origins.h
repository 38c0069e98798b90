#pragma once

#include <expected>
#include <string>
#include <vector>

namespace qw::main {

// The configured browser origins, checked to be usable as header values, in configured order.
struct AllowedOrigins {
  std::vector<std::string> values;

  // True when `origin` equals an entry byte for byte.
  bool contains(std::string_view origin) const;
};

// Checks each configured origin: every byte must be a tab, 32 to 126, or 128 and above; nothing
// is trimmed or normalised, and an empty entry is allowed. "*" is refused: origins are an explicit
// list, never a wildcard. The failure text describes the first bad entry.
std::expected<AllowedOrigins, std::string> parse_allowed_origins(
    const std::vector<std::string>& configured);

}  // namespace qw::main
