#include "research/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <climits>
#include <cstdint>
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

}  // namespace qw::research
