#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Excerpt positions inside a text block. Texts are UTF-8; offsets given to and taken from clients
// count UTF-16 code units (a character from U+10000 on counts two); the context kept around an
// excerpt counts characters (Unicode scalar values).
namespace qw::research {

// How many characters of block text an anchor keeps on each side of its quote.
inline constexpr std::size_t ANCHOR_CONTEXT_CHARS = 32;

// The byte offset of the position `offset_utf16` UTF-16 units into `text`, or none when that
// position lies inside a surrogate pair or beyond the end. Offset 0 is 0, also for an empty text;
// the text's UTF-16 length gives its byte length. Walks the text once; allocates nothing.
std::optional<std::size_t> utf16_to_byte_offset(std::string_view text, std::uint64_t offset_utf16);

// True when `text` holds `quote` byte for byte starting at `offset_utf16`. An empty quote matches
// at every valid offset, the end of the text included; an invalid offset never matches.
bool quote_matches_at_utf16(std::string_view text, std::uint64_t offset_utf16, std::string_view quote);

// The number of UTF-16 code units `text` encodes to.
std::uint64_t utf16_length(std::string_view text);

// The byte positions of `quote` in `text`, left to right without overlap: after a match the search
// resumes at its end. An empty quote occurs at every character boundary, the end included (the
// search then moves on by one character, so it always ends).
std::vector<std::size_t> find_quote_occurrences(std::string_view text, std::string_view quote);

// The byte position of the first occurrence of `needle` in `text` (linear time), or none. An empty
// needle is found at 0.
std::optional<std::size_t> find_first_occurrence(std::string_view text, std::string_view needle);

// The last `chars` characters of `text` before byte `position` (all of them when fewer precede).
// REQUIRES: `position` is a character boundary of `text`, at most its size.
std::string_view text_before(std::string_view text, std::size_t position, std::size_t chars);
// The first `chars` characters of `text` from byte `position` on (all of them when fewer follow).
// REQUIRES: `position` is a character boundary of `text`, at most its size.
std::string_view text_after(std::string_view text, std::size_t position, std::size_t chars);

// The first `chars` characters of `text`.
std::string_view leading_chars(std::string_view text, std::size_t chars);

}  // namespace qw::research
