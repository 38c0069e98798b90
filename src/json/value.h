#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qw::json {

class Value;

using Array = std::vector<Value>;
// Members sorted by key in ascending byte order; inserting a key again replaces the value.
using Object = std::map<std::string, Value, std::less<>>;

enum class ValueKind { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };

// A JSON value as the program holds it. A number keeps one of three forms: unsigned (a non-negative
// integer), signed (a negative integer) or floating (every other number, "-0" included), and is
// written back in its form, so 1e2 comes back as 100.0.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  // A non-negative signed integer is held in the unsigned form, as a parsed literal would be.
  Value(std::int64_t i);
  Value(int i) : Value(static_cast<std::int64_t>(i)) {}
  Value(std::uint64_t u) : data_(u) {}
  Value(unsigned u) : data_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : data_(d) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  Value(Object o) : data_(std::move(o)) {}

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  bool is_null() const { return kind() == ValueKind::null; }
  bool is_bool() const { return kind() == ValueKind::boolean; }
  bool is_number() const;
  bool is_string() const { return kind() == ValueKind::string; }
  bool is_array() const { return kind() == ValueKind::array; }
  bool is_object() const { return kind() == ValueKind::object; }

  // REQUIRES: the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // The member under key, or nullptr when this is not an object or has no such member.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

}  // namespace qw::json
