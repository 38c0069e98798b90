#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.h"

namespace qw::json {

struct ContentMember;

// Buffered content: one JSON value read whole before the record it becomes is known (a record
// chosen by its "type" member or by its shape). Unlike a Value, an object keeps its members in
// document order, repeated keys included, so that the record read from it sees what the text said.
class Content {
 public:
  using Array = std::vector<Content>;
  using Members = std::vector<ContentMember>;

  Content();
  Content(std::nullptr_t);
  Content(bool b);
  Content(std::uint64_t u);
  Content(std::int64_t i);  // non-negative values are held as unsigned
  Content(double d);
  Content(std::string s);
  Content(Array a);
  Content(Members m);
  Content(const Content&);
  Content(Content&&) noexcept;
  Content& operator=(const Content&);
  Content& operator=(Content&&) noexcept;
  ~Content();

  ValueKind kind() const { return static_cast<ValueKind>(data_.index()); }
  bool is_null() const { return kind() == ValueKind::null; }
  bool is_string() const { return kind() == ValueKind::string; }
  bool is_array() const { return kind() == ValueKind::array; }
  bool is_object() const { return kind() == ValueKind::object; }

  // REQUIRES: the matching kind.
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Members& as_object() const { return std::get<Members>(data_); }
  Members& as_object() { return std::get<Members>(data_); }

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Members> data_;
};

struct ContentMember {
  std::string key;
  Content value;
};

Content content_from_value(const Value& v);
// Objects keep the later of two equal keys.
Value value_from_content(const Content& c);

// The found value in "invalid type" and "invalid value" failures.
std::string describe_found(const Value& v);
std::string describe_found(const Content& c);

}  // namespace qw::json
