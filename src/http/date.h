#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qw::http {

// "Sun, 06 Nov 1994 08:49:37 GMT" (the HTTP date form).
std::string format_http_date(std::time_t when);

// Reads the HTTP date form, the obsolete RFC 850 form and the asctime form; none for other text.
std::optional<std::time_t> parse_http_date(std::string_view text);

}  // namespace qw::http
