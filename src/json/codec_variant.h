#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/codec_record.h"

// Records chosen by their "type" member (tagged) or by their shape (untagged). Both read the
// value into buffered content first; the failures found afterwards, in the buffered content,
// carry no position of their own and the path of the whole value.
namespace qw::json {

namespace detail {

// Calls f(std::integral_constant<size_t, I>) for the runtime index.
template <std::size_t N, class F>
bool with_index(std::size_t index, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I && (ok = f(std::integral_constant<std::size_t, I>{}), true)) || ...);
    return ok;
  }(std::make_index_sequence<N>{});
}

inline constexpr std::string_view kTagKey = "type";

}  // namespace detail

// Buffered content itself as a member kind: read whole, document order and repeated keys kept.
template <>
struct Codec<Content> {
  static bool read_text(const TextCtx& cx, Content& out) { return read_content_text(cx, out); }
  template <class Node>
  static bool read_tree(const TreeCtx&, const Node& n, Content& out) {
    out = detail::to_content(n);
    return true;
  }
  static void write(TextWriter& w, const Content& c) { w.value(value_from_content(c)); }
  static Value to_value(const Content& c) { return value_from_content(c); }
};

template <TaggedType T>
struct Codec<T> {
  using Variant = detail::variant_of<T>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;
  static constexpr const auto& kDesc = description<T>;
  static_assert(kDesc.variants.size() == kCount, "one variant name per alternative");

  static std::string expected() { return "internally tagged enum " + std::string(kDesc.name); }

  static bool read_text(const TextCtx& cx, T& out) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    std::size_t tag = 0;
    Content rest;
    bool ok;
    if (c == '{') {
      if (!r.enter()) return false;
      r.eat();
      ok = r.end_object(read_object(cx, tag, rest));
      r.leave();
    } else if (c == '[') {
      if (!r.enter()) return false;
      r.eat();
      ok = r.end_array(read_array(cx, tag, rest));
      r.leave();
    } else if (c < 0) {
      return r.fail_peek(messages::kEofValue);
    } else {
      return r.invalid_type_peek(expected());
    }
    if (!ok) {
      r.fix_position();
      return false;
    }
    JsonError error;
    if (!read_variant(TreeCtx{&error, false}, tag, rest, out)) return r.fail_with(std::move(error));
    return true;
  }

  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, T& out) {
    std::size_t tag = 0;
    Content rest;
    if (n.is_object()) {
      bool have_tag = false;
      Content::Members members;
      for (const auto& [key, value] : n.as_object()) {
        if (key == detail::kTagKey) {
          if (have_tag) return cx.fail(messages::duplicate_field(detail::kTagKey));
          if (!read_tag_tree(cx, value, tag)) return false;
          have_tag = true;
        } else {
          members.push_back(ContentMember{key, detail::to_content(value)});
        }
      }
      if (!have_tag) return cx.fail(messages::missing_field(detail::kTagKey));
      rest = Content(std::move(members));
    } else if (n.is_array()) {
      const auto& elements = n.as_array();
      if (elements.empty()) return cx.fail(messages::missing_field(detail::kTagKey));
      if (!read_tag_tree(cx, elements[0], tag)) return false;
      Content::Array tail;
      for (std::size_t i = 1; i < elements.size(); ++i) tail.push_back(detail::to_content(elements[i]));
      rest = Content(std::move(tail));
    } else {
      return cx.fail(messages::invalid_type(describe_found(n), expected()));
    }
    return read_variant(TreeCtx{cx.error, false}, tag, rest, out);
  }

  static void write(TextWriter& w, const T& v) {
    const Variant& var = detail::as_variant(v);
    detail::with_index<kCount>(var.index(), [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using A = std::variant_alternative_t<I, Variant>;
      w.begin_object();
      w.key(detail::kTagKey);
      w.string(kDesc.variants[I].tag);
      detail::write_record_members(w, description<A>, std::get<I>(var));
      w.end_object();
      return true;
    });
  }

  static Value to_value(const T& v) {
    const Variant& var = detail::as_variant(v);
    Object o;
    detail::with_index<kCount>(var.index(), [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using A = std::variant_alternative_t<I, Variant>;
      o.insert_or_assign(std::string(detail::kTagKey), Value(std::string(kDesc.variants[I].tag)));
      detail::record_members_to_object(o, description<A>, std::get<I>(var));
      return true;
    });
    return Value(std::move(o));
  }

 private:
  static bool match_tag(std::string_view name, std::size_t& tag) {
    int i = detail::match_name(kDesc.tags, name);
    if (i < 0) return false;
    tag = static_cast<std::size_t>(i);
    return true;
  }

  static bool read_tag_text(const TextCtx& cx, std::size_t& tag) {
    Reader& r = cx.r;
    int c = r.peek_ws();
    if (c != '"') {
      if (c < 0) return r.fail_peek(messages::kEofValue);
      return r.invalid_type_peek("variant identifier");
    }
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return false;
    if (match_tag(s, tag)) return true;
    r.fail_data(messages::unknown_variant(s, kDesc.tags));
    r.fix_position();
    return false;
  }

  // Buffered content may also name the variant by its index.
  template <class Node>
  static bool read_tag_tree(const TreeCtx& cx, const Node& n, std::size_t& tag) {
    if (n.is_string()) {
      if (match_tag(n.as_string(), tag)) return true;
      return cx.fail(messages::unknown_variant(n.as_string(), kDesc.tags));
    }
    if constexpr (std::is_same_v<Node, Content>) {
      if (n.kind() == ValueKind::unsigned_integer) {
        if (n.as_unsigned() < kCount) {
          tag = static_cast<std::size_t>(n.as_unsigned());
          return true;
        }
        return cx.fail(messages::invalid_value(messages::found_unsigned(n.as_unsigned()),
                                               "variant index 0 <= i < " + std::to_string(kCount)));
      }
    }
    return cx.fail(messages::invalid_type(describe_found(n), "variant identifier"));
  }

  static bool read_object(const TextCtx& cx, std::size_t& tag, Content& rest) {
    Reader& r = cx.r;
    bool first = true;
    bool have_tag = false;
    Content::Members members;
    for (;;) {
      std::string_view key_view;
      KeyStep step = next_object_key(cx, first, key_view);
      if (step == KeyStep::end) break;
      if (step == KeyStep::failed) return false;
      if (key_view == detail::kTagKey) {
        if (have_tag) return r.fail_data(messages::duplicate_field(detail::kTagKey));
        if (!r.object_colon()) return false;
        ReadPosition node = ReadPosition::child_key(cx.node, detail::kTagKey);
        if (!read_tag_text(cx.at(&node), tag)) {
          cx.record(&node);
          return false;
        }
        have_tag = true;
        continue;
      }
      std::string key(key_view);
      if (!r.object_colon()) return false;
      ReadPosition node = ReadPosition::child_key(cx.node, key);
      Content value;
      if (!read_text_at(cx, node, value)) return false;
      members.push_back(ContentMember{std::move(key), std::move(value)});
    }
    if (!have_tag) return r.fail_data(messages::missing_field(detail::kTagKey));
    rest = Content(std::move(members));
    return true;
  }

  static bool read_array(const TextCtx& cx, std::size_t& tag, Content& rest) {
    Reader& r = cx.r;
    bool first = true;
    Reader::Next next = r.next_element(first);
    if (next == Reader::Next::fail) return false;
    if (next == Reader::Next::end) return r.fail_data(messages::missing_field(detail::kTagKey));
    ReadPosition tag_node = ReadPosition::child_index(cx.node, 0);
    if (!read_tag_text(cx.at(&tag_node), tag)) {
      cx.record(&tag_node);
      return false;
    }
    Content::Array tail;
    for (std::size_t index = 1;; ++index) {
      next = r.next_element(first);
      if (next == Reader::Next::end) break;
      if (next == Reader::Next::fail) return false;
      ReadPosition node = ReadPosition::child_index(cx.node, index);
      if (!read_text_at(cx, node, tail.emplace_back())) return false;
    }
    rest = Content(std::move(tail));
    return true;
  }

  static bool read_variant(const TreeCtx& cx, std::size_t tag, const Content& rest, T& out) {
    return detail::with_index<kCount>(tag, [&](auto index) {
      constexpr std::size_t I = decltype(index)::value;
      using A = std::variant_alternative_t<I, Variant>;
      static_assert(RecordType<A>, "each variant of a tagged record is a described record");
      A alt{};
      detail::DisplayName name{"variant ", kDesc.name, "::", kDesc.variants[I].type_name};
      if (!detail::read_record_tree(cx, rest, description<A>, name, alt)) return false;
      detail::as_variant(out).template emplace<I>(std::move(alt));
      return true;
    });
  }
};

template <UntaggedType T>
struct Codec<T> {
  using Variant = detail::variant_of<T>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;
  static constexpr const auto& kDesc = description<T>;

  static bool read_text(const TextCtx& cx, T& out) {
    Content content;
    if (!read_content_text(cx, content)) return false;
    if (try_shapes(content, out)) return true;
    return cx.r.fail_data(messages::untagged_no_match(kDesc.name));
  }

  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, T& out) {
    bool ok;
    if constexpr (std::is_same_v<Node, Content>) {
      ok = try_shapes(n, out);
    } else {
      ok = try_shapes(content_from_value(n), out);
    }
    return ok || cx.fail(messages::untagged_no_match(kDesc.name));
  }

  static void write(TextWriter& w, const T& v) {
    std::visit([&](const auto& alt) { Codec<std::remove_cvref_t<decltype(alt)>>::write(w, alt); },
               detail::as_variant(v));
  }
  static Value to_value(const T& v) {
    return std::visit([&](const auto& alt) { return Codec<std::remove_cvref_t<decltype(alt)>>::to_value(alt); },
                      detail::as_variant(v));
  }

 private:
  // The shapes are tried in order on the same content; the failures of the earlier ones are dropped.
  static bool try_shapes(const Content& content, T& out) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (try_shape<I>(content, out) || ...);
    }(std::make_index_sequence<kCount>{});
  }
  template <std::size_t I>
  static bool try_shape(const Content& content, T& out) {
    using A = std::variant_alternative_t<I, Variant>;
    JsonError dropped;
    A alt{};
    if (!Codec<A>::read_tree(TreeCtx{&dropped, true}, content, alt)) return false;
    detail::as_variant(out).template emplace<I>(std::move(alt));
    return true;
  }
};

}  // namespace qw::json
