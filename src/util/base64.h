#pragma once

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qw::util {

// Standard Base64 (RFC 4648 section 4): the alphabet A-Z a-z 0-9 + /, always padded with "=" to a
// multiple of four characters. No bytes give the empty text.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// The bytes of canonical standard Base64 only: a length that is a multiple of four, "=" only as
// the last one or two characters, zero leftover bits in the last symbol, and no other character
// (no white space, line breaks or URL-safe symbols). Anything else gives none. The empty text gives
// no bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);
// The same, the bytes in memory from `memory`.
std::optional<std::pmr::vector<std::uint8_t>> decode_base64(std::string_view text, std::pmr::memory_resource* memory);

// The same decoding with at most about kBase64PieceBytes decoded at once: the bytes go to `take`
// piece by piece, in order. False when the text is not canonical; pieces before the fault may
// already have been handed out.
constexpr std::size_t kBase64PieceBytes = 48 * 1024;
bool decode_base64_in_pieces(std::string_view text, const std::function<void(std::span<const std::uint8_t>)>& take);

}  // namespace qw::util
