#pragma once

#include <cstddef>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "yjs/any.h"

namespace qw::yjs {

// The values of a JSON or an "any" content, in order. Nearly every such content is a map entry of
// one value: that value is kept in place, and only a longer run (the merged items of an array)
// takes memory of its own. The values always lie side by side, so they are walked by pointer.
class AnyList {
  static_assert(std::is_nothrow_move_constructible_v<Any>);

 public:
  AnyList() : one_() {}
  ~AnyList() { destroy(); }
  AnyList(const AnyList& other) { construct_from(other); }
  AnyList(AnyList&& other) noexcept { construct_from(std::move(other)); }
  AnyList& operator=(const AnyList& other) {
    if (this != &other) {
      destroy();
      construct_from(other);
    }
    return *this;
  }
  AnyList& operator=(AnyList&& other) noexcept {
    if (this != &other) {
      destroy();
      construct_from(std::move(other));
    }
    return *this;
  }

  std::size_t size() const { return spread_mode_ ? spread_.size() : (has_one_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  const Any* begin() const { return spread_mode_ ? spread_.data() : &one_; }
  const Any* end() const { return begin() + size(); }
  Any* begin() { return spread_mode_ ? spread_.data() : &one_; }
  Any* end() { return begin() + size(); }
  const Any& operator[](std::size_t index) const { return begin()[index]; }  // REQUIRES: index < size()
  const Any& at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("AnyList::at");
    return begin()[index];
  }
  const Any& back() const { return begin()[size() - 1]; }  // REQUIRES: !empty()

  void push_back(Any value) {
    if (!spread_mode_) {
      if (!has_one_) {
        // Made afresh rather than assigned: a move never throws, and it skips comparing kinds.
        one_.~Any();
        new (&one_) Any(std::move(value));
        has_one_ = true;
        return;
      }
      std::vector<Any> spread;
      spread.reserve(2);
      spread.push_back(std::move(one_));
      one_.~Any();
      new (&spread_) std::vector<Any>(std::move(spread));
      spread_mode_ = true;
      has_one_ = false;
    }
    spread_.push_back(std::move(value));
  }
  void emplace_back() { push_back(Any()); }

  // Moves the values from `offset` on into a list of their own. REQUIRES: offset <= size().
  AnyList split_off(std::size_t offset) {
    AnyList right;
    for (Any* value = begin() + offset; value != end(); ++value) right.push_back(std::move(*value));
    if (spread_mode_) {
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
  void destroy() {
    if (spread_mode_) {
      spread_.~vector();
    } else {
      one_.~Any();
    }
  }
  // REQUIRES: this list holds no constructed member (a fresh one, or after destroy()).
  template <class List>
  void construct_from(List&& other) {
    spread_mode_ = other.spread_mode_;
    has_one_ = other.has_one_;
    if (spread_mode_) {
      new (&spread_) std::vector<Any>(std::forward<List>(other).spread_);
    } else {
      new (&one_) Any(std::forward<List>(other).one_);
    }
  }

  // The value while there is at most one; all values once there were two or more (also when a
  // split leaves fewer), side by side either way.
  union {
    Any one_;
    std::vector<Any> spread_;
  };
  bool spread_mode_ = false;
  bool has_one_ = false;
};

}  // namespace qw::yjs
