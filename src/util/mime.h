#pragma once

#include <string_view>

namespace qw::util {

// The media type guessed from a file name's extension (letter case ignored), or
// "application/octet-stream" when the extension is unknown or missing.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace qw::util
