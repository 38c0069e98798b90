// The first byte picks where the rest is split; the events and the failure of the split body
// must equal those of the body fed whole, and every event's data must be valid UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "provider/sse_decoder.h"
#include "util/utf8.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

struct Outcome {
  std::vector<std::string> events;
  std::string failure;
  bool operator==(const Outcome&) const = default;
};

Outcome decode(std::initializer_list<std::string_view> pieces) {
  qw::provider::SseDecoder decoder;
  Outcome out;
  for (std::string_view piece : pieces) {
    if (auto failure = decoder.feed(piece, out.events)) {
      out.failure = failure->cause;
      return out;
    }
  }
  if (auto failure = decoder.finish()) out.failure = failure->cause;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t split = body.empty() ? 0 : data[0] % (body.size() + 1);
  Outcome whole = decode({body});
  check(decode({body.substr(0, split), body.substr(split)}) == whole);
  for (const std::string& event : whole.events) check(qw::util::is_valid_utf8(event));
  return 0;
}
