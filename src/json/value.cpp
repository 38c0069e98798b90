#include "json/value.h"

namespace qw::json {

Value::Value(std::int64_t i) {
  if (i >= 0) {
    data_ = static_cast<std::uint64_t>(i);
  } else {
    data_ = i;
  }
}

bool Value::is_number() const {
  ValueKind k = kind();
  return k == ValueKind::unsigned_integer || k == ValueKind::signed_integer || k == ValueKind::floating;
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& o = as_object();
  auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

}  // namespace qw::json
