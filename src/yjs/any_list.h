#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "yjs/any.h"

namespace qw::yjs {

// The values of a JSON or an "any" content, in order. Nearly every such content is a map entry of
// one value: that value is kept in place, and only a longer run (the merged items of an array)
// takes memory of its own. The values always lie side by side, so they are walked by pointer.
class AnyList {
 public:
  AnyList() = default;

  std::size_t size() const { return spread_.empty() ? (has_one_ ? 1 : 0) : spread_.size(); }
  bool empty() const { return size() == 0; }
  const Any* begin() const { return spread_.empty() ? &one_ : spread_.data(); }
  const Any* end() const { return begin() + size(); }
  Any* begin() { return spread_.empty() ? &one_ : spread_.data(); }
  Any* end() { return begin() + size(); }
  const Any& operator[](std::size_t index) const { return begin()[index]; }  // REQUIRES: index < size()
  const Any& at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("AnyList::at");
    return begin()[index];
  }
  const Any& back() const { return begin()[size() - 1]; }  // REQUIRES: !empty()

  void push_back(Any value) {
    if (spread_.empty()) {
      if (!has_one_) {
        one_ = std::move(value);
        has_one_ = true;
        return;
      }
      spread_.reserve(2);
      spread_.push_back(std::exchange(one_, Any()));
      has_one_ = false;
    }
    spread_.push_back(std::move(value));
  }
  void emplace_back() { push_back(Any()); }

  // Moves the values from `offset` on into a list of their own. REQUIRES: offset <= size().
  AnyList split_off(std::size_t offset) {
    AnyList right;
    for (Any* value = begin() + offset; value != end(); ++value) right.push_back(std::move(*value));
    if (!spread_.empty()) {
      spread_.erase(spread_.begin() + static_cast<std::ptrdiff_t>(offset), spread_.end());
    } else if (offset == 0) {
      one_ = Any();
      has_one_ = false;
    }
    return right;
  }

  // Moves the values of `other` to the end of this list.
  void append(AnyList&& other) {
    for (Any& value : other) push_back(std::move(value));
    other = AnyList();
  }

  bool operator==(const AnyList& other) const {
    if (size() != other.size()) return false;
    for (std::size_t i = 0; i < size(); ++i) {
      if (!((*this)[i] == other[i])) return false;
    }
    return true;
  }

 private:
  Any one_;                 // the value while there is at most one
  std::vector<Any> spread_;  // all values once there are two or more (or what a split leaves)
  bool has_one_ = false;
};

}  // namespace qw::yjs
