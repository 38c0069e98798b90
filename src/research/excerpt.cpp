/*
 * Converts between UTF-16 offsets and UTF-8 byte positions, searches for quotes, and cuts text at
 * character boundaries. Forward walks step by the length the lead byte announces; the backward
 * walk skips continuation bytes instead. Nothing is kept between calls, and the returned views
 * point into the caller's text, which must outlive them.
 */
#include "research/excerpt.h"

#include <string.h>

#include <algorithm>

namespace qw::research {

namespace {

// Continuation bytes have the bits 10xxxxxx: of "é" (C3 A9), A9 masks to 0x80 but C3 to 0xC0.
bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The byte length of the character that starts at `position`. Texts reach here as checked UTF-8;
// the clamp only keeps a malformed tail from walking past the end.
std::size_t char_length_at(std::string_view text, std::size_t position) {
  // Where char is signed, bytes from 0x80 on would be negative and all pass as one-byte characters
  // without this cast.
  auto lead = static_cast<unsigned char>(text[position]);
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - position);
}

// Four-byte sequences are the characters from U+10000 on: a surrogate pair in UTF-16.
std::uint64_t utf16_units(std::size_t utf8_length) { return utf8_length == 4 ? 2 : 1; }

}  // namespace

std::optional<std::size_t> utf16_to_byte_offset(std::string_view text, std::uint64_t offset_utf16) {
  std::uint64_t count = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    if (count == offset_utf16) return position;
    std::size_t length = char_length_at(text, position);
    position += length;
    count += utf16_units(length);
    // In "a😀b" the count goes 0, 1, 3, 4: offset 3 gives byte 5, but offset 2 is stepped over, as
    // it splits the pair.
    if (count > offset_utf16) return std::nullopt;
  }
  if (count == offset_utf16) return text.size();
  return std::nullopt;
}

bool quote_matches_at_utf16(std::string_view text, std::uint64_t offset_utf16, std::string_view quote) {
  auto start = utf16_to_byte_offset(text, offset_utf16);
  if (!start) return false;
  return text.substr(*start).starts_with(quote);
}

std::uint64_t utf16_length(std::string_view text) {
  std::uint64_t count = 0;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t length = char_length_at(text, position);
    position += length;
    count += utf16_units(length);
  }
  return count;
}

std::optional<std::size_t> find_first_occurrence(std::string_view text, std::string_view needle) {
  if (needle.empty()) return 0;
  // glibc's memmem is the two-way search: linear in the text whatever the needle.
  const void* match = ::memmem(text.data(), text.size(), needle.data(), needle.size());
  if (match == nullptr) return std::nullopt;
  return static_cast<std::size_t>(static_cast<const char*>(match) - text.data());
}

std::vector<std::size_t> find_quote_occurrences(std::string_view text, std::string_view quote) {
  std::vector<std::size_t> found;
  if (quote.empty()) {
    // For "é" this records 0, and the push after the loop adds 2, the end.
    for (std::size_t position = 0; position < text.size(); position += char_length_at(text, position)) {
      found.push_back(position);
    }
    found.push_back(text.size());
    return found;
  }
  std::size_t from = 0;
  // `from` never passes the text's size, so the substr below stays in range.
  while (from + quote.size() <= text.size()) {
    auto match = find_first_occurrence(text.substr(from), quote);
    if (!match) break;
    found.push_back(from + *match);
    // Resuming after the match keeps results apart: "aa" in "aaaa" is found at 0 and 2, not at 1.
    from += *match + quote.size();
  }
  return found;
}

std::string_view text_before(std::string_view text, std::size_t position, std::size_t chars) {
  std::size_t start = position;
  // For "aéb" with position 3 and one character, start moves to 2, a continuation byte, then to 1,
  // giving "é".
  for (std::size_t taken = 0; taken < chars && start > 0; ++taken) {
    --start;
    while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  }
  return text.substr(start, position - start);
}

std::string_view text_after(std::string_view text, std::size_t position, std::size_t chars) {
  std::size_t end = position;
  for (std::size_t taken = 0; taken < chars && end < text.size(); ++taken) end += char_length_at(text, end);
  return text.substr(position, end - position);
}

std::string_view leading_chars(std::string_view text, std::size_t chars) { return text_after(text, 0, chars); }

}  // namespace qw::research
