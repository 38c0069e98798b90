#include "util/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "util/utf8.h"

namespace qw::util {

namespace {

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

struct Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};

// The well-formed character that starts at byte `position`, or none.
std::optional<Scalar> scalar_at(std::string_view text, std::size_t position) {
  auto lead = static_cast<unsigned char>(text[position]);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || text.size() - position < length || !is_valid_utf8(text.substr(position, length))) {
    return std::nullopt;
  }
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k)
    value = (value << 6) | (static_cast<unsigned char>(text[position + k]) & 0x3F);
  return Scalar{value, length};
}

// The well-formed character that ends just before byte `end` and starts at or after `floor`.
std::optional<Scalar> scalar_before(std::string_view text, std::size_t floor, std::size_t end) {
  std::size_t lead = end - 1;
  while (lead > floor && end - lead < 4 && is_continuation(text[lead])) --lead;
  auto scalar = scalar_at(text, lead);
  if (!scalar || lead + scalar->length != end) return std::nullopt;
  return scalar;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

std::string_view trim_white_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    auto scalar = scalar_at(text, start);
    if (!scalar || !is_white_space(scalar->value)) break;
    start += scalar->length;
  }
  std::size_t end = text.size();
  while (end > start) {
    auto scalar = scalar_before(text, start, end);
    if (!scalar || !is_white_space(scalar->value)) break;
    end -= scalar->length;
  }
  return text.substr(start, end - start);
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

std::size_t count_scalar_values(std::string_view text) {
  std::size_t count = 0;
  for (char byte : text) count += !is_continuation(byte);
  return count;
}

std::string_view first_scalar_values(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

namespace {

using CaseMapPointer = std::unique_ptr<UCaseMap, CaseMapCloser>;

CaseMapPointer open_root_case_map() {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root: no Turkish or Lithuanian special cases.
  CaseMapPointer map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ucasemap_open: ") + u_errorName(status));
  return map;
}

// ICU's lower-casing of `text`, appended to `out`.
void append_icu_lowercase(UCaseMap* map, std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  std::size_t room = text.size() + 8;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + room);
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t needed = ucasemap_utf8ToLower(map, out.data() + start, static_cast<std::int32_t>(room), text.data(),
                                               static_cast<std::int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(needed);
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ucasemap_utf8ToLower: ") + u_errorName(status));
    out.resize(start + static_cast<std::size_t>(needed));
    return;
  }
  throw std::runtime_error("ucasemap_utf8ToLower: buffer still too small");
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cases the ASCII characters at the start of `text` into `target`, eight at a time while it
// can, and gives how many it took.
std::size_t ascii_lowercase_run(std::string_view text, char* target) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = 0;
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & kHighBits) != 0) break;
    // Per byte b < 0x80: b + 0x3f has its high bit set from 'A' on, b + 0x25 from past 'Z' on;
    // neither sum carries into the next byte.
    const std::uint64_t upper = (word + 0x3f3f3f3f3f3f3f3fULL) & ~(word + 0x2525252525252525ULL) & kHighBits;
    word |= upper >> 2;  // 0x80 >> 2 is the 0x20 between the cases
    std::memcpy(target + at, &word, 8);
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
    target[at] = ascii_lower(text[at]);
    ++at;
  }
  return at;
}

// Whether characters change when lower-cased, remembered for the last few seen: a text repeats
// its non-ASCII characters, and asking ICU costs more than the rest of the mapping.
class ChangesWhenLowercased {
 public:
  bool contains(UChar32 c) {
    Entry& entry = entries_[static_cast<std::uint32_t>(c) % kEntries];
    if (entry.character != c) entry = {c, u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED) != 0};
    return entry.changes;
  }

 private:
  static constexpr std::size_t kEntries = 256;
  struct Entry {
    UChar32 character = -1;
    bool changes = false;
  };
  Entry entries_[kEntries];
};

// The capital sigma (U+03A3) is the one character whose lower case in the root locale depends on
// its neighbours; every other character maps alone, so a text without it may be mapped piecewise.
constexpr std::string_view kCapitalSigma = "\xCE\xA3";

}  // namespace

void lowercase_into(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::length_error("text too long to lower-case");
  CaseMapPointer map;
  if (text.find(kCapitalSigma) != std::string_view::npos) {
    map = open_root_case_map();
    append_icu_lowercase(map.get(), text, out);
    return;
  }
  // Most characters are ASCII or do not change; only those that do go through ICU, one by one.
  // `out` holds room for the rest of the text unchanged; `written` counts what is filled.
  const auto length = static_cast<std::int32_t>(text.size());
  const char* source = text.data();
  ChangesWhenLowercased changes;
  out.resize(text.size());
  std::size_t written = 0;
  std::int32_t position = 0;
  while (position < length) {
    const std::size_t run = ascii_lowercase_run(text.substr(static_cast<std::size_t>(position)), out.data() + written);
    written += run;
    position += static_cast<std::int32_t>(run);
    if (position == length) break;
    const std::int32_t char_start = position;
    UChar32 c;
    U8_NEXT(source, position, length, c);
    const auto char_length = static_cast<std::size_t>(position - char_start);
    if (c >= 0 && changes.contains(c)) {
      if (!map) map = open_root_case_map();
      out.resize(written);
      append_icu_lowercase(map.get(), std::string_view(source + char_start, char_length), out);
      written = out.size();
      out.resize(written + static_cast<std::size_t>(length - position));
    } else {
      std::memcpy(out.data() + written, source + char_start, char_length);
      written += char_length;
    }
  }
  out.resize(written);
}

std::string lowercase(std::string_view text) {
  std::string lowered;
  lowercase_into(text, lowered);
  return lowered;
}

}  // namespace qw::util
