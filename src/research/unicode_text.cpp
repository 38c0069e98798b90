#include "research/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace qw::research {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

bool is_blank(std::string_view text) {
  auto length = static_cast<std::int32_t>(text.size());
  std::int32_t position = 0;
  while (position < length) {
    UChar32 c;
    U8_NEXT(text.data(), position, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) return false;
  }
  return true;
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

}  // namespace qw::research
