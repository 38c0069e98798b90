// The input is a Content-Type line, a line break and a body. The body is read with the line's
// boundary, or with a fixed one when the line has none, so that mutations of either reach the
// part reader. Every part must be a piece of the body that holds no delimiter and is followed by
// one, its text must be valid UTF-8 of bounded size, and once the reader stops it stays stopped.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/multipart.h"
#include "util/utf8.h"

namespace {

using namespace qw::http;

void check(bool ok) {
  if (!ok) std::abort();
}

void check_part(const MultipartPart& part, std::string_view body, std::string_view delimiter) {
  check(part.data.data() >= body.data() && part.data.data() + part.data.size() <= body.data() + body.size());
  check(part.data.find(delimiter) == std::string_view::npos);
  std::size_t end = static_cast<std::size_t>(part.data.data() - body.data()) + part.data.size();
  check(body.substr(end).starts_with(delimiter));
  std::string text = multipart_part_text(part);
  check(qw::util::is_valid_utf8(text));
  // A byte becomes at most one U+FFFD (three bytes); two UTF-16 bytes at most three UTF-8 bytes.
  check(text.size() <= 3 * part.data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return 0;
  std::string_view body = input.substr(line_end + 1);
  std::string boundary = multipart_boundary(input.substr(0, line_end)).value_or("b0undary");
  check(!boundary.empty() && boundary.size() <= 70);
  std::string delimiter = "\r\n--" + boundary;

  MultipartReader reader(body, boundary);
  std::size_t parts = 0;
  while (true) {
    auto part = reader.next();
    if (!part) {
      check(part.error().status == 400 && part.error().text == kMultipartErrorText);
      break;
    }
    if (!*part) break;
    check_part(**part, body, delimiter);
    ++parts;
    check(parts <= body.size() / delimiter.size());
  }
  auto after = reader.next();
  check(after.has_value() && !after->has_value());
  return 0;
}
