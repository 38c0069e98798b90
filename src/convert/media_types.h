#pragma once

#include <optional>
#include <string_view>

namespace qw::convert {

// The first media type of the import's MIME table for a file extension (compared without regard
// to ASCII case), or none for an extension the table does not know. Unlike the static files'
// guess, an unknown extension gives nothing, so the uploaded media type stays.
std::optional<std::string_view> media_type_for_extension(std::string_view extension);

}  // namespace qw::convert
