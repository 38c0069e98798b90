/*
 * Reads JSON text into a Value or a Content by recursive descent, one set of templates serving
 * both trees. read_tree_text chooses by the first character after whitespace and hands arrays and
 * objects to their loops, which call it back for each child. The nodes that mark the place are
 * locals of those loops, linked to their parents by pointer, so a failing path must be recorded
 * before the frame that owns the node returns.
 */
#include "json/context.h"

namespace qw::json {

namespace {

namespace msg = messages;

template <class Tree>
Tree empty_array() {
  if constexpr (std::is_same_v<Tree, Value>) {
    return Value(Array{});
  } else {
    return Content(Content::Array{});
  }
}

template <class Tree>
bool read_tree_text(const TextCtx& cx, Tree& out);

// Appends to the array already in `out`; on a failure the elements read before it stay there.
template <class Tree>
bool read_array_elements(const TextCtx& cx, Tree& out) {
  Reader& r = cx.r;
  bool first = true;
  for (std::size_t index = 0;; ++index) {
    Reader::Next next = r.next_element(first);
    if (next == Reader::Next::end) return true;
    if (next == Reader::Next::fail) return false;
    ReadPosition node = ReadPosition::child_index(cx.node, index);
    Tree element;
    if (!read_tree_text(cx.at(&node), element)) {
      cx.record(&node);
      return false;
    }
    out.as_array().push_back(std::move(element));
  }
}

// Tree is Value or Content; only objects differ: a Value's are sorted and collapsed once all are
// read (from_members), a Content's stay in document order.
template <class Tree>
bool read_object_members(const TextCtx& cx, Tree& out) {
  Reader& r = cx.r;
  bool first = true;
  // Gathered apart from `out`, which is assigned only once the closing brace is reached.
  std::conditional_t<std::is_same_v<Tree, Value>, Object::Members, Content::Members> members;
  for (;;) {
    std::string_view key_view;
    KeyStep step = next_object_key(cx, first, key_view);
    if (step == KeyStep::end) break;
    if (step == KeyStep::failed) return false;
    std::string key(key_view);
    if (!r.object_colon()) return false;
    ReadPosition node = ReadPosition::child_key(cx.node, key);
    Tree value;
    if (!read_tree_text(cx.at(&node), value)) {
      cx.record(&node);
      return false;
    }
    if constexpr (std::is_same_v<Tree, Value>) {
      // The key is moved only now, after the last use of `node`, which was built from it.
      members.emplace_back(std::move(key), std::move(value));
    } else {
      members.push_back(ContentMember{std::move(key), std::move(value)});
    }
  }
  if constexpr (std::is_same_v<Tree, Value>) {
    out = Value(Object::from_members(std::move(members)));
  } else {
    out = Content(std::move(members));
  }
  return true;
}

template <class Tree>
bool read_tree_text(const TextCtx& cx, Tree& out) {
  Reader& r = cx.r;
  int c = r.peek_ws();
  bool ok = true;
  switch (c) {
    case -1: return r.fail_peek(msg::kEofValue);
    case 'n': r.eat(); if (!r.parse_ident("ull")) return false; out = Tree(); return true;
    case 't': r.eat(); if (!r.parse_ident("rue")) return false; out = Tree(true); return true;
    case 'f': r.eat(); if (!r.parse_ident("alse")) return false; out = Tree(false); return true;
    case '"': {
      r.eat();
      std::string_view s;
      if (!r.parse_string(s)) return false;
      out = Tree(std::string(s));
      return true;
    }
    case '[':
      // A refused enter() returns at once, with no leave() to pair with it; past this point
      // leave() runs even when an element fails, which keeps the nesting budget balanced.
      if (!r.enter()) return false;
      r.eat();
      // The element loop appends through as_array(), so `out` must hold an array first; `[]` then
      // gives an empty array.
      out = empty_array<Tree>();
      ok = r.end_array(read_array_elements(cx, out));
      r.leave();
      break;
    case '{':
      if (!r.enter()) return false;
      r.eat();
      ok = r.end_object(read_object_members(cx, out));
      r.leave();
      break;
    default: {
      if (c != '-' && (c < '0' || c > '9')) return r.fail_peek(msg::kExpectedValue);
      Number n;
      if (!r.parse_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::unsigned_integer: out = Tree(n.u); break;
        case Number::Kind::signed_integer: out = Tree(n.i); break;
        case Number::Kind::floating: out = Tree(n.f); break;
      }
      return true;
    }
  }
  // Reached only by arrays and objects, since the other cases return directly.
  if (!ok) r.fix_position();
  return ok;
}

}  // namespace

bool read_value_text(const TextCtx& cx, Value& out) { return read_tree_text(cx, out); }

bool read_content_text(const TextCtx& cx, Content& out) { return read_tree_text(cx, out); }

}  // namespace qw::json
