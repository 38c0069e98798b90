#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qw::test {

// Hand-made HTTP/2 frames for byte-level cases that a regular client would never send.

// The client preface followed by an empty SETTINGS frame.
std::string http2_preface();

// One frame: the nine-byte head (length, type, flags, stream) and the payload.
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, std::string_view payload);

// A header block of literal fields without indexing and without Huffman coding, in the given order.
std::string hpack_literals(const std::vector<std::pair<std::string, std::string>>& fields);

// A HEADERS frame (END_HEADERS set) carrying hpack_literals of `fields`.
std::string http2_headers(std::uint32_t stream_id, const std::vector<std::pair<std::string, std::string>>& fields,
                          bool end_stream);

inline constexpr std::uint8_t kFrameData = 0x0;
inline constexpr std::uint8_t kFrameHeaders = 0x1;
inline constexpr std::uint8_t kFrameRstStream = 0x3;
inline constexpr std::uint8_t kFrameSettings = 0x4;
inline constexpr std::uint8_t kFrameGoaway = 0x7;
inline constexpr std::uint8_t kFlagEndStream = 0x1;
inline constexpr std::uint8_t kFlagEndHeaders = 0x4;

// The frames found in `bytes` (which start at a frame boundary after the server's preface), as
// (type, stream id) pairs; an incomplete last frame is left out.
std::vector<std::pair<std::uint8_t, std::uint32_t>> http2_frames_in(std::string_view bytes);

}  // namespace qw::test
