#pragma once

#include <string>
#include <string_view>

namespace qw::convert {

// The Unicode-lowercased text after the last dot of the file name's last component ("/" and "\"
// both separate components). Empty when the component has no dot, or only a leading one.
std::string file_extension(std::string_view filename);

}  // namespace qw::convert
