// Reads arbitrary bytes as request bodies of several shapes. Every input must be answered
// without a crash, and every accepted input must write and read back to the same value, through
// text and through a JSON value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/convert.h"
#include "json/query_string.h"
#include "json/request_body.h"
#include "test_records.h"

namespace {

using namespace qw::json;
using namespace qw::json::testing;

void check(bool ok) {
  if (!ok) std::abort();
}

template <class T>
void round_trip(std::string_view body) {
  auto r = from_request_body<T>(body);
  if (!r) {
    (void)json_body_refusal(r.error());
    // The same bytes fail the same way without a tracked path.
    auto plain = from_json_text<T>(body);
    check(!plain.has_value() && plain.error().message == r.error().error.message);
    return;
  }
  auto again = from_json_text<T>(to_json_text(*r));
  check(again.has_value() && *again == *r);
  auto pretty = from_json_text<T>(to_json_pretty(*r));
  check(pretty.has_value() && *pretty == *r);
  auto from_value = from_json_value<T>(to_json_value(*r));
  check(from_value.has_value() && *from_value == *r);
}

void any_value(std::string_view body) {
  auto v = value_from_json_text(body);
  if (!v) return;
  auto again = value_from_json_text(to_json_text(*v));
  check(again.has_value() && *again == *v);
  auto c = buffered_from_json_text(body);
  check(c.has_value() && value_from_content(*c) == *v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 9) {
    case 0: round_trip<NewDocument>(body); break;
    case 1: round_trip<EditInput>(body); break;
    case 2: round_trip<RelationInput>(body); break;
    case 3: round_trip<ContextInput>(body); break;
    case 4: round_trip<DocumentUpdate>(body); break;
    case 5: round_trip<MaterialReference>(body); break;
    case 6: round_trip<ReviewInput>(body); break;
    case 7: any_value(body); break;
    case 8: (void)read_query<SearchQuery>(body); break;
  }
  return 0;
}
