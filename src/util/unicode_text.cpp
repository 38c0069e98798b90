#include "util/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

bool is_white_space(char32_t c) {
  // Below U+0080 White_Space is tab to carriage return, and space: no call into ICU for ASCII.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}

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

#if defined(__SSE2__)
// Sixteen bytes with their ASCII capitals lower-cased and every other byte as it was (SSE2 is part
// of every x86-64 processor). Signed comparisons: bytes from 0x80 on are negative, never capitals.
__m128i ascii_lowered(__m128i bytes) {
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('A' - 1)),
                                      _mm_cmplt_epi8(bytes, _mm_set1_epi8('Z' + 1)));
  return _mm_or_si128(bytes, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
}
#endif

// Writes `text` to `target` with its ASCII capitals lower-cased and every other byte unchanged:
// the whole mapping of a text none of whose other characters changes.
// REQUIRES: `target` has room for text.size() bytes.
void lowercase_ascii_letters(std::string_view text, char* target) {
  const char* source = text.data();
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= text.size(); at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), ascii_lowered(bytes));
  }
#endif
  for (; at < text.size(); ++at) target[at] = ascii_lower(source[at]);
}

// Lower-cases the ASCII characters at the start of `text` into `target` and gives how many it
// took. Bytes of `target` past those (up to text.size()) may be written too; the caller fills them
// again. REQUIRES: `target` has room for text.size() bytes.
std::size_t ascii_lowercase_run(std::string_view text, char* target) {
  const char* source = text.data();
  const std::size_t size = text.size();
  std::size_t at = 0;
#if defined(__SSE2__)
  // A block is stored whole and only its ASCII prefix counted.
  while (at + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + at), ascii_lowered(bytes));
    const unsigned non_ascii = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (non_ascii != 0) return at + static_cast<std::size_t>(__builtin_ctz(non_ascii));
    at += 16;
  }
#endif
  while (at < size && static_cast<unsigned char>(source[at]) < 0x80) {
    target[at] = ascii_lower(source[at]);
    ++at;
  }
  return at;
}

// Which characters of the Basic Multilingual Plane change when lower-cased, asked of ICU once for
// the process: a lookup costs less than a question to ICU, and a text repeats its characters.
class BmpChangesWhenLowercased {
 public:
  BmpChangesWhenLowercased() {
    for (UChar32 c = 0; c < 0x10000; ++c) {
      if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED) != 0) bits_[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
  }
  bool contains(UChar32 c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }

 private:
  std::uint64_t bits_[0x10000 / 64] = {};
};

bool changes_when_lowercased(UChar32 c) {
  static const BmpChangesWhenLowercased kBmp;
  if (c < 0x10000) return kBmp.contains(c);
  return u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED) != 0;
}

// The capital sigma (U+03A3) is the one character whose lower case in the root locale depends on
// its neighbours; every other character maps alone, so a text without it may be mapped piecewise.
constexpr UChar32 kCapitalSigma = 0x03A3;

// The index of the first character of `text` beyond ASCII that changes when lower-cased (the
// capital sigma among them), or text.size() when there is none. A malformed byte changes nothing.
std::size_t first_changing_character(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const unsigned non_ascii =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i))));
      if (non_ascii != 0) {
        i += static_cast<std::size_t>(__builtin_ctz(non_ascii));
        break;
      }
      i += 16;
    }
#endif
    while (i < n && s[i] < 0x80) ++i;
    if (i == n) break;
    const Utf8Lead lead = utf8_lead(s[i]);
    if (lead.length == 0 || n - i < lead.length || s[i + 1] < lead.low || s[i + 1] > lead.high ||
        (lead.length > 2 && !is_continuation(static_cast<char>(s[i + 2]))) ||
        (lead.length > 3 && !is_continuation(static_cast<char>(s[i + 3])))) {
      ++i;
      continue;
    }
    UChar32 c = s[i] & (0x7F >> lead.length);
    for (std::size_t k = 1; k < lead.length; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (changes_when_lowercased(c)) return i;
    i += lead.length;
  }
  return n;
}

// The piecewise mapping, appended to `out`: ASCII in blocks, the non-ASCII characters that do not
// change copied, those that do mapped by ICU one by one. Gives false, with `out` undefined, at a
// capital sigma.
bool lowercase_piecewise(std::string_view text, std::string& out) {
  const auto length = static_cast<std::int32_t>(text.size());
  const char* source = text.data();
  CaseMapPointer map;
  // `out` holds room for the rest of the text unchanged; `written` counts what is filled.
  std::size_t written = out.size();
  out.resize(written + text.size());
  std::int32_t position = 0;
  while (position < length) {
    const std::size_t run = ascii_lowercase_run(text.substr(static_cast<std::size_t>(position)), out.data() + written);
    written += run;
    position += static_cast<std::int32_t>(run);
    while (position < length && static_cast<unsigned char>(source[position]) >= 0x80) {
      const std::int32_t char_start = position;
      UChar32 c;
      U8_NEXT(source, position, length, c);
      const auto char_length = static_cast<std::size_t>(position - char_start);
      if (c == kCapitalSigma) return false;
      if (c >= 0 && changes_when_lowercased(c)) {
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
  }
  out.resize(written);
  return true;
}

}  // namespace

void lowercase_into(std::string_view text, std::string& out) {
  out.clear();
  if (text.empty()) return;
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::length_error("text too long to lower-case");
  // Most texts hold no character beyond ASCII that changes: then mapping the ASCII capitals is all.
  // Up to the first one that does, the mapping keeps every length, so the rest is mapped after it.
  const std::size_t first = first_changing_character(text);
  out.resize(first);
  lowercase_ascii_letters(text.substr(0, first), out.data());
  if (first == text.size()) return;
  if (lowercase_piecewise(text.substr(first), out)) return;
  out.clear();
  CaseMapPointer map = open_root_case_map();
  append_icu_lowercase(map.get(), text, out);
}

std::string lowercase(std::string_view text) {
  std::string lowered;
  lowercase_into(text, lowered);
  return lowered;
}

}  // namespace qw::util
