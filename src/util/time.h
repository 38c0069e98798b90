#pragma once

#include <chrono>
#include <string>

namespace qw::util {

// UTC as YYYY-MM-DDTHH:MM:SS.mmmZ: fixed width, so such stamps sort in time order as text.
std::string now_rfc3339();
std::string format_rfc3339_millis(std::chrono::system_clock::time_point when);

// UTC with microseconds, for log lines.
std::string format_rfc3339_micros(std::chrono::system_clock::time_point when);

}  // namespace qw::util
