#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qw::test {

// An in-memory ZIP archive holding the entries in order, deflated or stored. Throws when libzip
// fails, which only a broken environment makes it do.
std::string zip_entries(const std::vector<std::pair<std::string, std::string>>& entries, bool deflate = true);

}  // namespace qw::test
