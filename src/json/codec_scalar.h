#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/context.h"
#include "json/describe.h"
#include "json/writer.h"

// How each member kind is read from text, from a JSON value and from buffered content, written
// as text and as a JSON value, and (for the flat kinds) converted from a query-string value.
// Codec<M> is specialised per kind; records, enumerations and tagged and untagged records get
// theirs from their descriptions (codec_record.h).
namespace qw::json {

template <class M, class Enable = void>
struct Codec;

// Reads a member, element or map value under its own path step; the step's path is recorded when
// the reading fails (the innermost recording wins).
template <class M>
bool read_text_at(const TextCtx& cx, const ReadPosition& node, M& out) {
  if (Codec<M>::read_text(cx.at(&node), out)) return true;
  cx.record(&node);
  return false;
}

namespace detail {

inline Content to_content(const Value& v) { return content_from_value(v); }
inline Content to_content(const Content& c) { return c; }
inline Value to_value_tree(const Value& v) { return v; }
inline Value to_value_tree(const Content& c) { return value_from_content(c); }

// The word failures use for an integer kind. Unsigned 64-bit members are sizes, counts and
// offsets, named "usize"; json::u64 members are named "u64".
template <class I>
constexpr std::string_view integer_word() {
  if constexpr (std::is_same_v<I, u64>) return "u64";
  if constexpr (std::is_same_v<I, long long>) return "i64";
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
  if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
  if constexpr (std::is_same_v<I, std::uint64_t>) return "usize";
  if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
}

template <class I>
bool integer_from_number(const Number& n, I& out, std::string& message) {
  constexpr std::string_view word = integer_word<I>();
  switch (n.kind) {
    case Number::Kind::unsigned_integer:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        out = static_cast<I>(n.u);
        return true;
      }
      message = messages::invalid_value(messages::found_unsigned(n.u), word);
      return false;
    case Number::Kind::signed_integer:
      if constexpr (std::is_signed_v<I>) {
        if (n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          out = static_cast<I>(n.i);
          return true;
        }
      }
      message = messages::invalid_value(messages::found_signed(n.i), word);
      return false;
    case Number::Kind::floating:
      message = messages::invalid_type(messages::found_float(n.f), word);
      return false;
  }
  return false;
}

template <class Node>
bool number_of(const Node& n, Number& out) {
  switch (n.kind()) {
    case ValueKind::unsigned_integer: out.kind = Number::Kind::unsigned_integer; out.u = n.as_unsigned(); return true;
    case ValueKind::signed_integer: out.kind = Number::Kind::signed_integer; out.i = n.as_signed(); return true;
    case ValueKind::floating: out.kind = Number::Kind::floating; out.f = n.as_double(); return true;
    default: return false;
  }
}

// Integer text of a query value: an optional sign then decimal digits, each digit checked
// before the value grows.
template <class I>
bool integer_from_query(std::string_view s, I& out, std::string& message) {
  if (s.empty()) {
    message = "cannot parse integer from empty string";
    return false;
  }
  bool negative = false;
  if ((s[0] == '+' || s[0] == '-') && s.size() == 1) {
    message = "invalid digit found in string";
    return false;
  }
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-' && std::is_signed_v<I>) {
    negative = true;
    s.remove_prefix(1);
  }
  I value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      message = "invalid digit found in string";
      return false;
    }
    I digit = static_cast<I>(c - '0');
    bool overflow = negative ? __builtin_mul_overflow(value, I{10}, &value) || __builtin_sub_overflow(value, digit, &value)
                             : __builtin_mul_overflow(value, I{10}, &value) || __builtin_add_overflow(value, digit, &value);
    if (overflow) {
      message = negative ? "number too small to fit in target type" : "number too large to fit in target type";
      return false;
    }
  }
  out = value;
  return true;
}

bool read_string_text(const TextCtx& cx, std::string& out);
bool read_bool_text(const TextCtx& cx, bool& out);
bool read_number_text(const TextCtx& cx, std::string_view expected, Number& out);

}  // namespace detail

template <>
struct Codec<std::string> {
  static bool read_text(const TextCtx& cx, std::string& out) { return detail::read_string_text(cx, out); }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, std::string& out) {
    if (!n.is_string()) return cx.fail(messages::invalid_type(describe_found(n), "a string"));
    out = n.as_string();
    return true;
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return Value(v); }
  static bool read_query(std::string_view text, std::string& out, std::string&) {
    out.assign(text);
    return true;
  }
};

template <>
struct Codec<bool> {
  static bool read_text(const TextCtx& cx, bool& out) { return detail::read_bool_text(cx, out); }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& n, bool& out) {
    if (n.kind() != ValueKind::boolean) return cx.fail(messages::invalid_type(describe_found(n), "a boolean"));
    out = n.as_bool();
    return true;
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return Value(v); }
  static bool read_query(std::string_view text, bool& out, std::string& message) {
    if (text == "true" || text == "false") {
      out = text == "true";
      return true;
    }
    message = "provided string was not `true` or `false`";
    return false;
  }
};

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static constexpr std::string_view kWord = detail::integer_word<I>();

  static bool read_text(const TextCtx& cx, I& out) {
    Number n;
    if (!detail::read_number_text(cx, kWord, n)) return false;
    std::string message;
    if (detail::integer_from_number(n, out, message)) return true;
    cx.r.fail_data(std::move(message));
    cx.r.fix_position();
    return false;
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& node, I& out) {
    Number n;
    if (!detail::number_of(node, n)) return cx.fail(messages::invalid_type(describe_found(node), kWord));
    std::string message;
    if (detail::integer_from_number(n, out, message)) return true;
    return cx.fail(std::move(message));
  }
  static void write(TextWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
  static Value to_value(I v) {
    if constexpr (std::is_signed_v<I>) {
      return Value(static_cast<std::int64_t>(v));
    } else {
      return Value(static_cast<std::uint64_t>(v));
    }
  }
  static bool read_query(std::string_view text, I& out, std::string& message) {
    return detail::integer_from_query(text, out, message);
  }
};

template <>
struct Codec<double> {
  static bool read_text(const TextCtx& cx, double& out) {
    Number n;
    if (!detail::read_number_text(cx, "f64", n)) return false;
    out = n.kind == Number::Kind::floating ? n.f
          : n.kind == Number::Kind::unsigned_integer ? static_cast<double>(n.u)
                                                     : static_cast<double>(n.i);
    return true;
  }
  template <class Node>
  static bool read_tree(const TreeCtx& cx, const Node& node, double& out) {
    Number n;
    if (!detail::number_of(node, n)) return cx.fail(messages::invalid_type(describe_found(node), "f64"));
    out = n.kind == Number::Kind::floating ? n.f
          : n.kind == Number::Kind::unsigned_integer ? static_cast<double>(n.u)
                                                     : static_cast<double>(n.i);
    return true;
  }
  static void write(TextWriter& w, double v) { w.floating(v); }
  static Value to_value(double v) { return std::isfinite(v) ? Value(v) : Value(); }
};

// Any JSON value: held as read, objects sorted with the later of two equal keys kept.
template <>
struct Codec<Value> {
  static bool read_text(const TextCtx& cx, Value& out) { return read_value_text(cx, out); }
  template <class Node>
  static bool read_tree(const TreeCtx&, const Node& n, Value& out) {
    out = detail::to_value_tree(n);
    return true;
  }
  static void write(TextWriter& w, const Value& v) { w.value(v); }
  static Value to_value(const Value& v) { return v; }
};

}  // namespace qw::json
