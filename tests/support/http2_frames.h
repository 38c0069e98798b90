#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/http_client.h"

namespace qw::test {

// Hand-made HTTP/2 frames for byte-level cases that a regular client would never send.

// The client preface followed by an empty SETTINGS frame.
std::string http2_preface();

// One frame: the nine-byte head (length, type, flags, stream) and the payload.
std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, std::string_view payload);

// One literal field without Huffman coding; with `add_to_table` it also enters the decoder's dynamic
// table (as entry 62, the newest), otherwise it is a field without indexing.
std::string hpack_literal(std::string_view name, std::string_view value, bool add_to_table = false);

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
inline constexpr std::uint8_t kFrameWindowUpdate = 0x8;
inline constexpr std::uint8_t kFlagEndStream = 0x1;
inline constexpr std::uint8_t kFlagEndHeaders = 0x4;

struct FrameHead {
  std::uint8_t type;
  std::uint32_t stream_id;
  std::size_t end;  // the offset just after the frame in the bytes read
  std::size_t length;  // of the payload, which ends at `end`
  std::uint8_t flags;
};

// The complete frames at the start of `bytes` (which begins at a frame boundary); an incomplete
// last frame is left out.
std::vector<FrameHead> http2_frames_in(std::string_view bytes);

// Whether `frames` hold one of that type on that stream.
bool has_frame(const std::vector<FrameHead>& frames, std::uint8_t type, std::uint32_t stream_id);

// The server's answer on one stream, read from the complete frames in `bytes` (the connection's
// bytes from the server's first frame on): ":status", the other fields of the stream's first header
// block (decoded in step with every block before it) and its DATA payloads. None until the server
// has ended its side of the stream.
std::optional<Reply> http2_reply(std::string_view bytes, std::uint32_t stream_id);

}  // namespace qw::test
