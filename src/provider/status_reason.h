#pragma once

#include <cstdint>
#include <string>

namespace qw::provider {

// The status as its three digits, a space and its standard reason phrase ("429 Too Many
// Requests"), or "<unknown status code>" in place of the phrase when the status has none.
std::string status_text(std::uint16_t status);

}  // namespace qw::provider
