#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace qw::json {

class Value;

using Array = std::vector<Value>;

// Members sorted by key in ascending byte order, in one array: an object is mostly built in order,
// read whole, walked or searched, and seldom edited in the middle, and an array costs a fraction of
// a tree of nodes to build, copy and free. Inserting works as std::map's does: emplace keeps the
// value a key has, insert_or_assign replaces it. An insertion or erasure moves the members after
// it: references and iterators into an object last only until it next changes size.
class Object {
 public:
  using value_type = std::pair<std::string, Value>;
  using Members = std::vector<value_type>;
  using iterator = Members::iterator;
  using const_iterator = Members::const_iterator;
  using size_type = std::size_t;

  Object() = default;
  // A repeated key keeps its first value, as in a std::map built from the same list.
  Object(std::initializer_list<value_type> members);
  // Members in any order; a repeated key keeps its last value, as a parsed text's does. Sorts only
  // members out of order.
  static Object from_members(Members members);

  // Defined below Value, which the members hold: it is incomplete here.
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;
  size_type size() const;
  bool empty() const;
  void clear();
  void reserve(size_type n);

  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Throws std::out_of_range for a key the object lacks.
  Value& at(std::string_view key);
  const Value& at(std::string_view key) const;
  // The value under key, a null one inserted first when the key is new.
  Value& operator[](std::string_view key);

  template <class... Args>
  std::pair<iterator, bool> emplace(std::string_view key, Args&&... args);
  // The hint is only looked at when it is end(): a key after every other then goes on without a search.
  template <class... Args>
  iterator emplace_hint(const_iterator hint, std::string_view key, Args&&... args);
  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& value);

  size_type erase(std::string_view key);
  iterator erase(const_iterator position);
  iterator erase(iterator position);

  friend bool operator==(const Object& a, const Object& b);

 private:
  iterator lower_bound(std::string_view key);
  // Where a new key goes; the member there, if any, has that key when `found`.
  std::pair<iterator, bool> place(std::string_view key);

  Members members_;
};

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

inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::size_type Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::clear() { members_.clear(); }
inline void Object::reserve(size_type n) { members_.reserve(n); }
inline Object::iterator Object::erase(const_iterator position) { return members_.erase(position); }
inline Object::iterator Object::erase(iterator position) { return members_.erase(position); }

inline Object::iterator Object::lower_bound(std::string_view key) {
  return std::lower_bound(members_.begin(), members_.end(), key,
                          [](const value_type& member, std::string_view k) { return member.first < k; });
}

inline Object::iterator Object::find(std::string_view key) {
  auto it = lower_bound(key);
  return it != members_.end() && it->first == key ? it : members_.end();
}

inline Object::const_iterator Object::find(std::string_view key) const { return const_cast<Object*>(this)->find(key); }

inline bool Object::contains(std::string_view key) const { return find(key) != end(); }

inline std::pair<Object::iterator, bool> Object::place(std::string_view key) {
  // Objects are mostly built in key order: the end is tried before a search.
  if (members_.empty() || members_.back().first < key) return {members_.end(), false};
  auto it = lower_bound(key);
  return {it, it->first == key};
}

template <class... Args>
std::pair<Object::iterator, bool> Object::emplace(std::string_view key, Args&&... args) {
  auto [at, found] = place(key);
  if (found) return {at, false};
  return {members_.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                           std::forward_as_tuple(std::forward<Args>(args)...)),
          true};
}

template <class... Args>
Object::iterator Object::emplace_hint(const_iterator hint, std::string_view key, Args&&... args) {
  if (hint == members_.cend() && (members_.empty() || members_.back().first < key)) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(std::forward<Args>(args)...));
    return members_.end() - 1;
  }
  return emplace(key, std::forward<Args>(args)...).first;
}

template <class V>
std::pair<Object::iterator, bool> Object::insert_or_assign(std::string_view key, V&& value) {
  auto [at, found] = place(key);
  if (found) {
    at->second = std::forward<V>(value);
    return {at, false};
  }
  return {members_.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                           std::forward_as_tuple(std::forward<V>(value))),
          true};
}

inline Value& Object::operator[](std::string_view key) { return emplace(key).first->second; }

}  // namespace qw::json
