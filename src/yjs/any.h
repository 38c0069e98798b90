#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qw::yjs {

// A plain value as Yjs stores it inside map entries and arrays (the "any" encoding): undefined,
// null, a boolean, an integer, a float, a 64-bit big integer, a UTF-8 string, bytes, an array or an
// object whose keys keep their order. Integers and floats stay apart so that an integer written by
// the program is encoded as a Yjs integer.
class Any {
 public:
  struct Undefined {
    bool operator==(const Undefined&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Float {
    double value = 0;
    bool single = false;  // read as a 32-bit float; written back the same way
    bool operator==(const Float& other) const { return value == other.value; }
  };
  struct BigInt {
    std::int64_t value = 0;
    bool operator==(const BigInt&) const = default;
  };
  using Bytes = std::vector<std::uint8_t>;
  using Array = std::vector<Any>;
  using Object = std::vector<std::pair<std::string, Any>>;

  enum class Kind : std::uint8_t { undefined, null, boolean, integer, floating, bigint, string, bytes, array, object };

  Any() = default;  // undefined
  Any(Null) : v_(Null{}) {}
  Any(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Any(I i) : v_(static_cast<std::int64_t>(i)) {}
  Any(double d) : v_(Float{d, false}) {}
  Any(Float f) : v_(f) {}
  Any(BigInt b) : v_(b) {}
  Any(std::string s) : v_(std::move(s)) {}
  Any(std::string_view s) : v_(std::in_place_type<std::string>, s) {}
  Any(const char* s) : v_(std::in_place_type<std::string>, s) {}
  Any(Bytes b) : v_(std::move(b)) {}
  Any(Array a) : v_(std::move(a)) {}
  Any(Object o) : v_(std::move(o)) {}

  static Any null() { return Any(Null{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_undefined() const { return kind() == Kind::undefined; }
  bool is_null() const { return kind() == Kind::null; }
  bool is_string() const { return kind() == Kind::string; }

  // Each accessor REQUIRES the matching kind().
  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_integer() const { return std::get<std::int64_t>(v_); }
  const Float& as_float() const { return std::get<Float>(v_); }
  std::int64_t as_bigint() const { return std::get<BigInt>(v_).value; }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  const Bytes& as_bytes() const { return std::get<Bytes>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // The value under a key of an object, or nullptr when this is no object or lacks the key.
  const Any* find(std::string_view key) const;

  bool operator==(const Any& other) const = default;

 private:
  std::variant<Undefined, Null, bool, std::int64_t, Float, BigInt, std::string, Bytes, Array, Object> v_;
};

}  // namespace qw::yjs
