/*
 * Writes HTTP/2 frames and HPACK blocks byte by byte, and reads a server's byte stream back into
 * frames and a Reply. On the writing side, fields become literals, literals join into a block, and
 * the block becomes the payload of a frame. On the reading side, the bytes are first cut into
 * frame heads that hold offsets rather than copies, and http2_reply then runs the header blocks
 * through nghttp2's decoder. Each such call starts with a fresh decoder, so it can be repeated on
 * a growing buffer, provided the buffer still starts at the server's first frame.
 */
#include "support/http2_frames.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <nghttp2/nghttp2.h>

namespace qw::test {

namespace {

// RFC 7541 §5.1: an integer with an N-bit prefix; the first byte's upper bits are `first_bits`.
void append_integer(std::string& out, std::uint8_t first_bits, int prefix_bits, std::size_t value) {
  const std::size_t limit = (1u << prefix_bits) - 1;
  // With a 7-bit prefix the limit is 127: 10 is the single byte 0a, while 300 leaves 173 after the
  // limit and becomes 7f ad 01. A value equal to the limit still needs a second byte, 7f 00, hence
  // the strict comparison.
  if (value < limit) {
    out += static_cast<char>(first_bits | value);
    return;
  }
  out += static_cast<char>(first_bits | limit);
  value -= limit;
  while (value >= 128) {
    out += static_cast<char>(0x80 | (value & 0x7f));
    value >>= 7;
  }
  out += static_cast<char>(value);
}

void append_string(std::string& out, std::string_view text) {
  // The zero first bits leave the top bit clear, which marks the text as not Huffman coded.
  append_integer(out, 0x00, 7, text.size());
  out += text;
}

}  // namespace

std::string http2_preface() {
  return std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + http2_frame(kFrameSettings, 0, 0, "");
}

std::string http2_frame(std::uint8_t type, std::uint8_t flags, std::uint32_t stream_id, std::string_view payload) {
  std::string out;
  // The length field has 24 bits, so a payload must stay below 16 MiB to be described correctly.
  // 300 bytes give 00 01 2c.
  out += static_cast<char>((payload.size() >> 16) & 0xff);
  out += static_cast<char>((payload.size() >> 8) & 0xff);
  out += static_cast<char>(payload.size() & 0xff);
  out += static_cast<char>(type);
  out += static_cast<char>(flags);
  // All 32 bits go out as given, so a test can set the reserved top bit through `stream_id`.
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((stream_id >> shift) & 0xff);
  out += payload;
  return out;
}

std::string hpack_literal(std::string_view name, std::string_view value, bool add_to_table) {
  // The count constructor matters here, because a string built from the literal "\0" would be
  // empty. The fields "x", "y" without indexing come out as 00 01 78 01 79.
  std::string out(1, add_to_table ? '\x40' : '\0');  // a literal field with a new name
  append_string(out, name);
  append_string(out, value);
  return out;
}

std::string hpack_literals(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string block;
  for (const auto& [name, value] : fields) block += hpack_literal(name, value);
  return block;
}

std::string http2_headers(std::uint32_t stream_id, const std::vector<std::pair<std::string, std::string>>& fields,
                          bool end_stream) {
  // The block has to fit one frame, since END_HEADERS is set on it and nothing is split into
  // CONTINUATION frames.
  std::uint8_t flags = kFlagEndHeaders | (end_stream ? kFlagEndStream : 0);
  return http2_frame(kFrameHeaders, flags, stream_id, hpack_literals(fields));
}

std::vector<FrameHead> http2_frames_in(std::string_view bytes) {
  std::vector<FrameHead> frames;
  std::size_t at = 0;
  auto byte = [&](std::size_t offset) {
    // Going through unsigned char stops bytes from 0x80 up being sign-extended, which would spoil
    // the higher bits when they are combined.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + offset]));
  };
  // `at` moves only past whole frames, so it cannot exceed the size and the subtraction cannot
  // wrap.
  while (bytes.size() - at >= 9) {
    std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    if (bytes.size() - at < 9 + length) break;
    // The mask drops the reserved top bit, which is not part of the stream number.
    std::uint32_t stream_id = ((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8);
    frames.push_back({static_cast<std::uint8_t>(byte(3)), stream_id, at + 9 + length, length,
                      static_cast<std::uint8_t>(byte(4))});
    at += 9 + length;
  }
  return frames;
}

bool has_frame(const std::vector<FrameHead>& frames, std::uint8_t type, std::uint32_t stream_id) {
  return std::any_of(frames.begin(), frames.end(),
                     [&](const FrameHead& f) { return f.type == type && f.stream_id == stream_id; });
}

std::optional<Reply> http2_reply(std::string_view bytes, std::uint32_t stream_id) {
  constexpr std::uint8_t kFlagPadded = 0x8;
  constexpr std::uint8_t kFlagPriority = 0x20;
  constexpr std::uint8_t kFrameContinuation = 0x9;
  nghttp2_hd_inflater* raw = nullptr;
  if (nghttp2_hd_inflate_new(&raw) != 0) throw std::runtime_error("no HPACK decoder");
  std::unique_ptr<nghttp2_hd_inflater, decltype(&nghttp2_hd_inflate_del)> inflater(raw, &nghttp2_hd_inflate_del);
  Reply reply;
  reply.version = 20;
  bool ended = false;
  bool in_first_block = false;
  bool first_block_seen = false;
  for (const FrameHead& frame : http2_frames_in(bytes)) {
    std::string_view payload = bytes.substr(frame.end - frame.length, frame.length);
    const bool ours = frame.stream_id == stream_id;
    const bool carries = frame.type == kFrameHeaders || frame.type == kFrameData;
    if (carries && (frame.flags & kFlagPadded) && !payload.empty()) {
      // The first payload byte counts the padding at the end. With 10 bytes and a count of 3, the
      // 6 bytes after the first remain; a count that is too large is capped and leaves an empty
      // payload.
      std::size_t padding = std::min<std::size_t>(static_cast<unsigned char>(payload[0]), payload.size() - 1);
      payload = payload.substr(1, payload.size() - 1 - padding);
    }
    // Only HEADERS and DATA are considered, because the same bit means something else on other
    // types, such as ACK on SETTINGS.
    if (carries && ours && (frame.flags & kFlagEndStream)) ended = true;
    if (frame.type == kFrameData && ours) reply.body += payload;
    if (frame.type != kFrameHeaders && frame.type != kFrameContinuation) continue;
    if (frame.type == kFrameHeaders) {
      // The five priority bytes come after the padding count, so they can be cut only once the
      // padding is gone.
      if (frame.flags & kFlagPriority) payload.remove_prefix(std::min<std::size_t>(5, payload.size()));
      // A CONTINUATION frame leaves this as it was and so belongs to the HEADERS before it. Later
      // blocks on the stream, such as trailers, are decoded but not kept.
      in_first_block = ours && !first_block_seen;
      first_block_seen = first_block_seen || in_first_block;
    }
    // Every block goes through the decoder, so that its table stays in step with the server's.
    const int final = (frame.flags & kFlagEndHeaders) ? 1 : 0;
    auto* in = reinterpret_cast<std::uint8_t*>(const_cast<char*>(payload.data()));
    std::size_t left = payload.size();
    // A call to the decoder yields at most one field, so the loop runs until the block is finished
    // or this frame's bytes give nothing more.
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      ssize_t used = nghttp2_hd_inflate_hd2(inflater.get(), &nv, &flags, in, left, final);
      if (used < 0) throw std::runtime_error("undecodable header block");
      in += used;
      left -= static_cast<std::size_t>(used);
      if ((flags & NGHTTP2_HD_INFLATE_EMIT) && in_first_block) {
        std::string name(reinterpret_cast<char*>(nv.name), nv.namelen);
        std::string value(reinterpret_cast<char*>(nv.value), nv.valuelen);
        if (name == ":status") {
          reply.status = std::stol(value);
        } else {
          reply.headers.emplace_back(std::move(name), std::move(value));
        }
      }
      if (flags & NGHTTP2_HD_INFLATE_FINAL) {
        nghttp2_hd_inflate_end_headers(inflater.get());
        break;
      }
      if (used == 0 && !(flags & NGHTTP2_HD_INFLATE_EMIT)) break;  // the rest comes in a CONTINUATION
    }
  }
  // A stream that the server only reset has not ended in this sense and gives none.
  if (!ended) return std::nullopt;
  return reply;
}

}  // namespace qw::test
