/*
 * Checks the configured origin list once and keeps it as exact strings for later lookups. The
 * first bad entry ends the parse, so a caller gets the full list or an error text, never a part of
 * the list.
 */
#include "main/allowed_origins.h"

#include <algorithm>

namespace qw::main {

bool AllowedOrigins::contains(std::string_view origin) const {
  return std::find(values.begin(), values.end(), origin) != values.end();
}

std::expected<AllowedOrigins, std::string> parse_allowed_origins(
    const std::vector<std::string>& configured) {
  AllowedOrigins out;
  for (std::size_t index = 0; index < configured.size(); ++index) {
    const std::string& origin = configured[index];
    if (origin == "*") {
      return std::unexpected("allowed_origins[" + std::to_string(index) +
                             "] is \"*\": list each allowed origin explicitly");
    }
    bool valid = std::all_of(origin.begin(), origin.end(), [](char c) {
      // Where char is signed, a byte such as 0xC3 would be negative and fail the test for 32 and
      // above.
      auto byte = static_cast<unsigned char>(c);
      return byte == '\t' || (byte >= 32 && byte != 127);
    });
    if (!valid) {
      return std::unexpected("allowed_origins[" + std::to_string(index) +
                             "] is not a valid header value");
    }
    out.values.push_back(origin);
  }
  return out;
}

}  // namespace qw::main
