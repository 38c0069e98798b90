#pragma once

#include <cstdint>

#include "yjs/byte_codec.h"
#include "yjs/update.h"

namespace qw::yjs::detail {

inline constexpr std::uint8_t kInfoOrigin = 0x80;
inline constexpr std::uint8_t kInfoRightOrigin = 0x40;
inline constexpr std::uint8_t kInfoParentSub = 0x20;
inline constexpr std::uint8_t kInfoContentMask = 0x1F;
inline constexpr std::uint8_t kInfoGc = 0;
inline constexpr std::uint8_t kInfoSkip = 10;

// The content number written in an item's info byte (1 to 9).
inline std::uint8_t content_ref(const Content& content) { return static_cast<std::uint8_t>(content.index() + 1); }

// Reads the content whose number is `ref` (1 to 9) into `out`; fails the reader on anything else.
void read_content(ByteReader& reader, std::uint8_t ref, Content& out);

// Writes the content from `offset` on (only countable list contents are ever written from inside).
void write_content(ByteWriter& writer, const Content& content, std::uint64_t offset);

// Whether the content counts towards a list's length (deleted and format contents do not).
inline bool content_countable(const Content& content) {
  return !std::holds_alternative<DeletedContent>(content) && !std::holds_alternative<Boxed<FormatContent>>(content);
}

// Splits the content at `offset`: it keeps [0, offset) and the result holds the rest. A UTF-16
// surrogate pair cut in two becomes U+FFFD on both sides, as the reference does.
// REQUIRES: 0 < offset < content_length(content), and a content that can be longer than one.
Content split_content(Content& content, std::uint64_t offset);

// Appends `right` to `left` when both are of a kind that merges (deleted, JSON, string, any).
bool merge_content(Content& left, Content& right);

}  // namespace qw::yjs::detail
