#include "convert/file_extension.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace qw::convert {

std::string file_extension(std::string_view filename) {
  std::size_t separator = filename.find_last_of("/\\");
  std::string_view component = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // Invalid UTF-8 reads as U+FFFD, which has no lower case; the root locale keeps the mapping
  // independent of the machine's language.
  icu::UnicodeString extension = icu::UnicodeString::fromUTF8(component.substr(dot + 1));
  extension.toLower(icu::Locale::getRoot());
  std::string lowered;
  extension.toUTF8String(lowered);
  return lowered;
}

}  // namespace qw::convert
