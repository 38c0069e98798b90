#pragma once

#include <string>

namespace qw::json {

// The HTTP framework's own answer to a request body or query string it cannot read: a status and a
// plain-text body (Content-Type "text/plain; charset=utf-8"), never an error body of the API.
struct Refusal {
  int status;
  std::string text;

  friend bool operator==(const Refusal&, const Refusal&) = default;
};

inline constexpr std::string_view kRefusalContentType = "text/plain; charset=utf-8";

}  // namespace qw::json
