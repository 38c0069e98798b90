#include "convert/file_extension.h"

#include "json/utf8.h"
#include "util/unicode_text.h"

namespace qw::convert {

std::string file_extension(std::string_view filename) {
  std::size_t separator = filename.find_last_of("/\\");
  std::string_view component = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
  std::size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // A file name is the client's text: a malformed byte reads as U+FFFD, which has no lower case.
  return util::lowercase(json::utf8_lossy(component.substr(dot + 1)));
}

}  // namespace qw::convert
