/*
 * Builds, searches and compares JSON objects, and settles which form an integer is held in. The
 * members stay sorted by key without repeats; lookup by binary search and member-by-member
 * equality both rest on that order. from_members restores it in one pass over a whole list, where
 * the list constructor inserts one member at a time.
 */
#include "json/value.h"

#include <algorithm>
#include <stdexcept>

namespace qw::json {

Object::Object(std::initializer_list<value_type> members) {
  members_.reserve(members.size());
  for (const value_type& member : members) emplace(member.first, member.second);
}

Object Object::from_members(Members members) {
  auto before = [](const value_type& a, const value_type& b) { return a.first < b.first; };
  Object object;
  // Looks for a neighbour pair that is not strictly ascending, so a repeated key also leads to the
  // sort below.
  if (std::adjacent_find(members.begin(), members.end(), [&](const value_type& a, const value_type& b) {
        return !before(a, b);
      }) == members.end()) {
    object.members_ = std::move(members);
    return object;
  }
  // The sort must be stable: equal keys keep their given order, so the last of a run is the last
  // one given.
  std::stable_sort(members.begin(), members.end(), before);
  // Of each run of one key the last member stays, moved down over the ones dropped.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Keys a, a, b: the first a is skipped, the second moves to slot 0 and b to slot 1, leaving
    // kept = 2.
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    if (kept != i) members[kept] = std::move(members[i]);
    ++kept;
  }
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  object.members_ = std::move(members);
  return object;
}

Value& Object::at(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) throw std::out_of_range("json object has no such key");
  return it->second;
}

const Value& Object::at(std::string_view key) const { return const_cast<Object*>(this)->at(key); }

Object::size_type Object::erase(std::string_view key) {
  auto it = find(key);
  if (it == members_.end()) return 0;
  members_.erase(it);
  return 1;
}

bool operator==(const Object& a, const Object& b) { return a.members_ == b.members_; }

Value::Value(std::int64_t i) {
  // Equality compares the held form too, so a signed 5 has to become unsigned to equal a parsed 5.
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
