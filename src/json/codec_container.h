#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "json/codec_scalar.h"

namespace qw::json {

namespace detail {

// Room reserved for a list whose length a JSON value or buffered content already knows: never
// more than 1 MiB of elements before they are read.
template <class X>
std::size_t cautious_reserve(std::size_t count) {
  constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  constexpr std::size_t kMaxCount = kMaxBytes / sizeof(X) > 0 ? kMaxBytes / sizeof(X) : 1;
  return count < kMaxCount ? count : kMaxCount;
}

inline std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace detail

template <class X>
struct Codec<std::vector<X>> {
  static bool read_text(const TextCtx& cx, std::vector<X>& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c != '[') {
      if (c < 0) return r.fail_peek(messages::kEofValue);
      return r.invalid_type_peek("a sequence");
    }
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool ok = r.end_array(read_elements(cx, out));
    r.leave();
    if (!ok) r.fix_position();
    return ok;
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, std::vector<X>& out) {
    if (!n.is_array()) return cx.fail(messages::invalid_type(describe_found(n), "a sequence"));
    const auto& elements = n.as_array();
    out.clear();
    out.reserve(detail::cautious_reserve<X>(elements.size()));
    for (const auto& e : elements) {
      X x{};
      if (!Codec<X>::read_tree(cx, e, x)) return false;
      out.push_back(std::move(x));
    }
    return true;
  }
  static void write(TextWriter& w, const std::vector<X>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<X>::write(w, e);
    w.end_array();
  }
  static Value to_value(const std::vector<X>& v) {
    Array a;
    a.reserve(v.size());
    for (const auto& e : v) a.push_back(Codec<X>::to_value(e));
    return Value(std::move(a));
  }

 private:
  static bool read_elements(const TextCtx& cx, std::vector<X>& out) {
    bool first = true;
    for (std::size_t index = 0;; ++index) {
      Reader::Next next = cx.r.next_element(first);
      if (next == Reader::Next::end) return true;
      if (next == Reader::Next::fail) return false;
      ReadPosition node = ReadPosition::child_index(cx.node, index);
      if constexpr (std::is_same_v<X, bool>) {
        bool b = false;
        if (!read_text_at(cx, node, b)) return false;
        out.push_back(b);
      } else {
        // Grows as elements arrive; nothing is reserved from the input.
        if (!read_text_at(cx, node, out.emplace_back())) return false;
      }
    }
  }
};

// A map from text to X, with the later of two equal keys kept; written in the map's own order.
template <class MapType, class X>
struct MapCodec {
  static bool read_text(const TextCtx& cx, MapType& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c != '{') {
      if (c < 0) return r.fail_peek(messages::kEofValue);
      return r.invalid_type_peek("a map");
    }
    if (!r.enter()) return false;
    r.eat();
    out.clear();
    bool ok = r.end_object(read_members(cx, out));
    r.leave();
    if (!ok) r.fix_position();
    return ok;
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, MapType& out) {
    if (!n.is_object()) return cx.fail(messages::invalid_type(describe_found(n), "a map"));
    out.clear();
    for (const auto& [key, value] : n.as_object()) {
      X x{};
      if (!Codec<X>::read_tree(cx, value, x)) return false;
      out.insert_or_assign(key, std::move(x));
    }
    return true;
  }
  static void write(TextWriter& w, const MapType& m) {
    w.begin_object();
    for (const auto& [key, value] : m) {
      w.key(key);
      Codec<X>::write(w, value);
    }
    w.end_object();
  }
  static Value to_value(const MapType& m) {
    // Keys unique; an unordered map's are sorted once, not member by member.
    Object::Members members;
    members.reserve(m.size());
    for (const auto& [key, value] : m) members.emplace_back(key, Codec<X>::to_value(value));
    return Value(Object::from_members(std::move(members)));
  }

 private:
  static bool read_members(const TextCtx& cx, MapType& out) {
    Reader& r = cx.r;
    bool first = true;
    for (;;) {
      std::string_view key_view;
      KeyStep step = next_object_key(cx, first, key_view);
      if (step == KeyStep::end) return true;
      if (step == KeyStep::failed) return false;
      std::string key(key_view);
      if (!r.object_colon()) return false;
      ReadPosition node = ReadPosition::child_key(cx.node, key);
      X x{};
      if (!read_text_at(cx, node, x)) return false;
      out.insert_or_assign(std::move(key), std::move(x));
    }
  }
};

template <class X, class Compare, class Alloc>
struct Codec<std::map<std::string, X, Compare, Alloc>> : MapCodec<std::map<std::string, X, Compare, Alloc>, X> {};

template <class X, class Hash, class Eq, class Alloc>
struct Codec<std::unordered_map<std::string, X, Hash, Eq, Alloc>>
    : MapCodec<std::unordered_map<std::string, X, Hash, Eq, Alloc>, X> {};

// Optional X: null is none, anything else is read as X; it adds no path step.
template <class X>
struct Codec<std::optional<X>> {
  static bool read_text(const TextCtx& cx, std::optional<X>& out) {
    Reader& r = cx.r;
    if (r.peek_ws() == 'n') {
      r.eat();
      if (!r.parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    return Codec<X>::read_text(cx, out.emplace());
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, std::optional<X>& out) {
    if (n.is_null()) {
      out.reset();
      return true;
    }
    return Codec<X>::read_tree(cx, n, out.emplace());
  }
  static void write(TextWriter& w, const std::optional<X>& v) {
    if (v) {
      Codec<X>::write(w, *v);
    } else {
      w.null();
    }
  }
  static Value to_value(const std::optional<X>& v) { return v ? Codec<X>::to_value(*v) : Value(); }
  // A key given in a query always gives a value, the empty one included.
  static bool read_query(std::string_view text, std::optional<X>& out, std::string& message) {
    return Codec<X>::read_query(text, out.emplace(), message);
  }
};

// A fixed array of N values (a point [x, y]), read from a JSON array of exactly N elements.
template <class X, std::size_t N>
struct Codec<std::array<X, N>> {
  static std::string expected() { return "an array of length " + std::to_string(N); }

  static bool read_text(const TextCtx& cx, std::array<X, N>& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c != '[') {
      if (c < 0) return r.fail_peek(messages::kEofValue);
      return r.invalid_type_peek(expected());
    }
    if (!r.enter()) return false;
    r.eat();
    bool ok = r.end_array(read_elements(cx, out));
    r.leave();
    if (!ok) r.fix_position();
    return ok;
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, std::array<X, N>& out) {
    if (!n.is_array()) return cx.fail(messages::invalid_type(describe_found(n), expected()));
    const auto& elements = n.as_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= elements.size()) return cx.fail(messages::invalid_length(i, expected()));
      if (!Codec<X>::read_tree(cx, elements[i], out[i])) return false;
    }
    if (elements.size() > N) {
      if constexpr (std::is_same_v<Node, Value>) {
        return cx.fail(messages::invalid_length(elements.size(), "fewer elements in array"));
      } else {
        return cx.fail(messages::invalid_length(elements.size(), detail::elements_in_sequence(N)));
      }
    }
    return true;
  }
  static void write(TextWriter& w, const std::array<X, N>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<X>::write(w, e);
    w.end_array();
  }
  static Value to_value(const std::array<X, N>& v) {
    Array a;
    for (const auto& e : v) a.push_back(Codec<X>::to_value(e));
    return Value(std::move(a));
  }

 private:
  static bool read_elements(const TextCtx& cx, std::array<X, N>& out) {
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      Reader::Next next = cx.r.next_element(first);
      if (next == Reader::Next::fail) return false;
      if (next == Reader::Next::end) return cx.r.fail_data(messages::invalid_length(i, expected()));
      ReadPosition node = ReadPosition::child_index(cx.node, i);
      if (!read_text_at(cx, node, out[i])) return false;
    }
    return true;
  }
};

}  // namespace qw::json
