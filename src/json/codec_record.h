#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/codec_container.h"
#include "json/describe.h"

namespace qw::json {

namespace detail {

// The name a record goes by in failures: "NameInput", or "variant Endpoint::Document" for the
// record of one variant of a tagged record. Built only when a failure needs it.
struct DisplayName {
  std::string_view a, b, c, d;
  std::string str() const {
    std::string s(a);
    s += b;
    s += c;
    s += d;
    return s;
  }
  std::string struct_text() const { return "struct " + str(); }
};

template <class F>
using member_of = typename std::remove_cvref_t<F>::member_type;

template <class Desc>
int match_key(const Desc& d, std::string_view key) {
  for (std::size_t i = 0; i < Desc::size; ++i) {
    if (d.keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// Calls f with the field at a runtime index.
template <class Desc, class F>
bool with_field(const Desc& d, std::size_t index, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = f(std::get<I>(d.fields)), true)) || ...);
    return ok;
  }(std::make_index_sequence<Desc::size>{});
}

// Calls f(field, index) for each field in declaration order until one returns false.
template <class Desc, class F>
bool each_field(const Desc& d, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::get<I>(d.fields), I) && ...);
  }(std::make_index_sequence<Desc::size>{});
}

inline bool takes_default(Presence p) { return p == Presence::defaulted || p == Presence::optional_defaulted; }

// At the end of the object form: the first required member not read fails.
template <class Desc, class Seen, class Fail>
bool settle_missing(const Desc& d, const Seen& seen, Fail&& fail) {
  return each_field(d, [&](const auto& f, std::size_t i) {
    if (seen[i] || f.presence != Presence::required) return true;
    return fail(messages::missing_field(f.key));
  });
}

template <class T, class Desc>
bool read_record_object_text(const TextCtx& cx, const Desc& d, T& out) {
  Reader& r = cx.r;
  std::bitset<Desc::size> seen;
  bool first = true;
  std::string owned_key;
  for (;;) {
    std::string_view key;
    KeyStep step = next_object_key(cx, first, key);
    if (step == KeyStep::end) break;
    if (step == KeyStep::failed) return false;
    int index = match_key(d, key);
    if (index < 0 && d.unknown_keys == UnknownKeys::refuse) {
      r.fail_data(messages::unknown_field(key, d.keys));
      ReadPosition refused = ReadPosition::child_key(cx.node, key);
      cx.record(&refused);
      return false;
    }
    if (index >= 0 && seen[static_cast<std::size_t>(index)]) {
      return r.fail_data(messages::duplicate_field(key));
    }
    // An escaped key lives in the reader's scratch buffer, which the value's strings reuse.
    if (cx.recorder != nullptr && !r.points_into_input(key)) {
      owned_key.assign(key);
      key = owned_key;
    }
    if (!r.object_colon()) return false;
    ReadPosition node = ReadPosition::child_key(cx.node, key);
    if (index < 0) {
      if (!r.skip_value()) {
        cx.record(&node);
        return false;
      }
      continue;
    }
    seen.set(static_cast<std::size_t>(index));
    bool ok = with_field(d, static_cast<std::size_t>(index),
                         [&](const auto& f) { return read_text_at(cx, node, out.*(f.member)); });
    if (!ok) return false;
  }
  return settle_missing(d, seen, [&](std::string m) { return r.fail_data(std::move(m)); });
}

template <class T, class Desc>
bool read_record_array_text(const TextCtx& cx, const Desc& d, const DisplayName& name, T& out) {
  Reader& r = cx.r;
  bool first = true;
  return each_field(d, [&](const auto& f, std::size_t i) {
    Reader::Next next = r.next_element(first);
    if (next == Reader::Next::fail) return false;
    if (next == Reader::Next::end) {
      if (takes_default(f.presence)) return true;
      return r.fail_data(messages::invalid_length(i, messages::array_form_text(name.str(), Desc::size)));
    }
    ReadPosition node = ReadPosition::child_index(cx.node, i);
    return read_text_at(cx, node, out.*(f.member));
  });
}

template <class T, class Desc>
bool read_record_text(const TextCtx& cx, const Desc& d, const DisplayName& name, T& out) {
  Reader& r = cx.r;
  int c = r.peek_ws();
  bool ok;
  out = T{};
  if (c == '{') {
    if (!r.enter()) return false;
    r.eat();
    ok = r.end_object(read_record_object_text(cx, d, out));
    r.leave();
  } else if (c == '[') {
    if (!r.enter()) return false;
    r.eat();
    ok = r.end_array(read_record_array_text(cx, d, name, out));
    r.leave();
  } else if (c < 0) {
    return r.fail_peek(messages::kEofValue);
  } else {
    return r.invalid_type_peek(name.struct_text());
  }
  if (!ok) r.fix_position();
  return ok;
}

template <class T, class Desc, class Node>
bool read_record_tree(const TreeCtx& cx, const Node& n, const Desc& d, const DisplayName& name, T& out) {
  out = T{};
  if (n.is_object()) {
    std::bitset<Desc::size> seen;
    for (const auto& [key, value] : n.as_object()) {
      int index = match_key(d, key);
      if (index < 0) {
        if (d.unknown_keys == UnknownKeys::refuse) return cx.fail(messages::unknown_field(key, d.keys));
        continue;
      }
      std::size_t i = static_cast<std::size_t>(index);
      if (seen[i]) return cx.fail(messages::duplicate_field(key));
      seen.set(i);
      bool ok = with_field(d, i, [&](const auto& f) {
        return Codec<member_of<decltype(f)>>::read_tree(cx, value, out.*(f.member));
      });
      if (!ok) return false;
    }
    return settle_missing(d, seen, [&](std::string m) { return cx.fail(std::move(m)); });
  }
  if (n.is_array()) {
    const auto& elements = n.as_array();
    bool ok = each_field(d, [&](const auto& f, std::size_t i) {
      if (i >= elements.size()) {
        if (takes_default(f.presence)) return true;
        return cx.fail(messages::invalid_length(i, messages::array_form_text(name.str(), Desc::size)));
      }
      return Codec<member_of<decltype(f)>>::read_tree(cx, elements[i], out.*(f.member));
    });
    if (!ok) return false;
    if (elements.size() > Desc::size) {
      if constexpr (std::is_same_v<Node, Value>) {
        return cx.fail(messages::invalid_length(elements.size(), "fewer elements in array"));
      } else {
        return cx.fail(messages::invalid_length(elements.size(), elements_in_sequence(Desc::size)));
      }
    }
    return true;
  }
  return cx.fail(messages::invalid_type(describe_found(n), name.struct_text()));
}

template <class T, class Desc>
void write_record_members(TextWriter& w, const Desc& d, const T& v) {
  each_field(d, [&](const auto& f, std::size_t) {
    w.key(f.key);
    Codec<member_of<decltype(f)>>::write(w, v.*(f.member));
    return true;
  });
}

template <class T, class Desc>
void record_members_to_object(Object& o, const Desc& d, const T& v) {
  each_field(d, [&](const auto& f, std::size_t) {
    o.insert_or_assign(std::string(f.key), Codec<member_of<decltype(f)>>::to_value(v.*(f.member)));
    return true;
  });
}

template <std::size_t N>
int match_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace detail

template <RecordType T>
struct Codec<T> {
  static constexpr const auto& kDesc = description<T>;
  static constexpr detail::DisplayName kName{kDesc.name};

  static bool read_text(const TextCtx& cx, T& out) { return detail::read_record_text(cx, kDesc, kName, out); }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, T& out) {
    return detail::read_record_tree(cx, n, kDesc, kName, out);
  }
  static void write(TextWriter& w, const T& v) {
    w.begin_object();
    detail::write_record_members(w, kDesc, v);
    w.end_object();
  }
  static Value to_value(const T& v) {
    Object o;
    detail::record_members_to_object(o, kDesc, v);
    return Value(std::move(o));
  }
};

// A unit enumeration: a string holding a name, or an object whose one member is a name with null.
template <UnitEnumType E>
struct Codec<E> {
  static constexpr const auto& kNames = description<E>.names;

  static bool read_text(const TextCtx& cx, E& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c == '"') {
      r.eat();
      return read_name_string(r, out);
    }
    if (c == '{') {
      if (!r.enter()) return false;
      r.eat();
      bool ok = read_object_form(cx, out);
      r.leave();
      if (!ok) return false;
      int after = r.peek_ws();
      if (after == '}') {
        r.eat();
        return true;
      }
      return r.fail_here(after < 0 ? messages::kEofObject : messages::kExpectedValue);
    }
    // Anything else in an enumeration's place is not taken as JSON at all.
    return r.fail_peek(c < 0 ? messages::kEofValue : messages::kExpectedValue);
  }

  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, E& out) {
    if (n.is_string()) return match_tree(cx, n.as_string(), out);
    if (n.is_object()) {
      const auto& members = n.as_object();
      if (members.size() != 1) return cx.fail(messages::invalid_value("map", "map with a single key"));
      const auto& [name, value] = *members.begin();
      if (!match_tree(cx, name, out)) return false;
      if (value.is_null()) return true;
      // Taken over from a tagged record's buffered body, an empty object stands for the unit too.
      if constexpr (std::is_same_v<Node, Content>) {
        if (!cx.by_ref && value.is_object() && value.as_object().empty()) return true;
      }
      return cx.fail(messages::invalid_type(describe_found(value), "unit"));
    }
    return cx.fail(messages::invalid_type(describe_found(n), "string or map"));
  }

  static void write(TextWriter& w, E v) { w.string(kNames[static_cast<std::size_t>(v)]); }
  static Value to_value(E v) { return Value(std::string(kNames[static_cast<std::size_t>(v)])); }
  static bool read_query(std::string_view text, E& out, std::string& message) {
    int i = detail::match_name(kNames, text);
    if (i < 0) {
      message = messages::unknown_variant(text, kNames);
      return false;
    }
    out = static_cast<E>(i);
    return true;
  }

 private:
  static bool match_tree(const TreeCtx& cx, std::string_view name, E& out) {
    int i = detail::match_name(kNames, name);
    if (i < 0) return cx.fail(messages::unknown_variant(name, kNames));
    out = static_cast<E>(i);
    return true;
  }

  // After the opening quote of a name.
  static bool read_name_string(Reader& r, E& out) {
    std::string_view s;
    if (!r.parse_string(s)) return false;
    int i = detail::match_name(kNames, s);
    if (i < 0) {
      r.fail_data(messages::unknown_variant(s, kNames));
      r.fix_position();
      return false;
    }
    out = static_cast<E>(i);
    return true;
  }

  static bool read_object_form(const TextCtx& cx, E& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c != '"') {
      if (c < 0) return r.fail_peek(messages::kEofValue);
      return r.invalid_type_peek("variant identifier");
    }
    r.eat();
    if (!read_name_string(r, out)) return false;
    if (!r.object_colon()) return false;
    ReadPosition node = ReadPosition::child_variant(cx.node, kNames[static_cast<std::size_t>(out)]);
    int v = r.peek_ws();
    bool ok;
    if (v == 'n') {
      r.eat();
      ok = r.parse_ident("ull");
    } else if (v < 0) {
      ok = r.fail_peek(messages::kEofValue);
    } else {
      ok = r.invalid_type_peek("unit");
    }
    if (!ok) cx.record(&node);
    return ok;
  }
};

}  // namespace qw::json
