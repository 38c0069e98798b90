#include "util/unicode_text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <climits>
#include <cstdint>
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

std::string lowercase(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > static_cast<std::size_t>(INT32_MAX / 3)) throw std::length_error("text too long to lower-case");
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root: no Turkish or Lithuanian special cases.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ucasemap_open: ") + u_errorName(status));
  auto length = static_cast<std::int32_t>(text.size());
  std::string lowered(text.size(), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    std::int32_t needed = ucasemap_utf8ToLower(map.get(), lowered.data(), static_cast<std::int32_t>(lowered.size()),
                                               text.data(), length, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      lowered.assign(static_cast<std::size_t>(needed), '\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ucasemap_utf8ToLower: ") + u_errorName(status));
    lowered.resize(static_cast<std::size_t>(needed));
    return lowered;
  }
  throw std::runtime_error("ucasemap_utf8ToLower: buffer still too small");
}

}  // namespace qw::util
