#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode edges of provider texts. REQUIRES for each: `text` is valid UTF-8.
namespace qw::provider {

// `text` without the characters of Unicode's White_Space property at both ends.
std::string_view trim_white_space(std::string_view text);

// The first `limit` Unicode scalar values of `text` (all of it when it has no more).
std::string_view first_scalars(std::string_view text, std::size_t limit);

}  // namespace qw::provider
