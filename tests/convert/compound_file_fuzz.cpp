// Opens arbitrary bytes as a compound file and reads every stream of its root storage. Every
// listed name must be found, also in another letter case, and since a sector chain may visit no
// sector twice, no stream can be longer than the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "convert/package/compound_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto file = qw::convert::CompoundFile::open(bytes);
  if (!file) {
    check(!file.error().empty());
    return 0;
  }
  check(qw::convert::has_compound_file_signature(bytes));
  for (const std::string& name : file->stream_names()) {
    check(file->contains(name) && file->contains(ascii_upper(name)));
    auto stream = file->read_stream(name);
    if (stream) {
      check(stream->size() <= size);
    } else {
      check(!stream.error().empty());
    }
  }
  return 0;
}
