#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qw::util {

// A new random version-4 UUID in lower-case hyphenated form (36 characters), drawn from the
// operating system's cryptographic generator. Aborts if the generator is unavailable, since no
// record could be named safely without it.
std::string new_id();

// The 16 bytes of a UUID written in any of its usual text forms: hyphenated ("67e55044-10b1-
// 426f-9247-bb680e5fe0c8"), 32 hex digits, either of these in braces, or "urn:uuid:" and the
// hyphenated form; hex digits in either case. Nothing for any other text.
std::optional<std::array<std::uint8_t, 16>> parse_uuid(std::string_view text);

}  // namespace qw::util
