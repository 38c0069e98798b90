/*
 * Turns shared values into plain Any trees, JSON text or display text. to_any starts a recursive
 * walk at depth 0: value_to_any sends shared types to type_to_any, which goes through map entries
 * and array elements itself and hands the XML kinds to xml_string. to_json and to_text build on
 * the result of to_any. The depth is passed down and raised for nested values, and the first error
 * ends the walk and is returned in place of a partial result.
 */
#include "yjs/convert.h"

#include <algorithm>
#include <cmath>

#include "yjs/json_text.h"
#include "yjs/byte_codec.h"
#include "yjs/store.h"

namespace qw::yjs {
namespace {

// Declared ahead because the converters call one another in a circle: a map can hold an XML
// element whose attribute or child is a shared type again.
std::expected<Any, Error> type_to_any(const detail::Type* type, int depth);

std::expected<std::string, Error> xml_string(const Value& value, int depth);
std::expected<std::string, Error> value_string(const Value& value, int depth);

// Passes `depth` on unchanged; callers that step into a container add the one.
std::expected<Any, Error> value_to_any(const Value& value, int depth) {
  switch (value.kind()) {
    case Value::Kind::plain:
      return value.as_plain();
    case Value::Kind::doc:
      return Any(Any::Object{});
    default:
      return type_to_any(value.type(), depth);
  }
}

// Keeps the order in which entries() gives the keys, and keeps undefined values as entries. The
// cast is there because the Map handle takes a non-const type.
std::expected<Any, Error> map_to_any(const detail::Type* type, int depth) {
  Any::Object out;
  for (const auto& [key, value] : Map(const_cast<detail::Type*>(type)).entries()) {
    auto v = value_to_any(value, depth + 1);
    if (!v) return v;
    out.emplace_back(key, std::move(*v));
  }
  return Any(std::move(out));
}

// JavaScript's String(value) of a plain value, which the XML types use for attribute values.
std::string js_string(const Any& value) {
  switch (value.kind()) {
    case Any::Kind::undefined: return "undefined";
    case Any::Kind::null: return "null";
    case Any::Kind::boolean: return value.as_bool() ? "true" : "false";
    case Any::Kind::integer: return std::to_string(value.as_integer());
    case Any::Kind::bigint: return std::to_string(value.as_bigint());
    case Any::Kind::string: return value.as_string();
    case Any::Kind::object: return "[object Object]";
    case Any::Kind::floating: {
      double d = value.as_float().value;
      // NaN and the infinities are settled first, so append_js_number gets finite numbers only.
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
      std::string out;
      detail::append_js_number(out, d);
      return out;
    }
    case Any::Kind::bytes: {
      std::string out;
      // Bytes are joined by commas as decimal numbers: 1, 2, 255 gives "1,2,255", and no bytes
      // give an empty string.
      for (std::size_t i = 0; i < value.as_bytes().size(); ++i) out += (i ? "," : "") + std::to_string(value.as_bytes()[i]);
      return out;
    }
    case Any::Kind::array: {
      std::string out;
      bool first = true;
      for (const Any& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        // Inside an array, undefined and null leave their place empty, unlike on their own: [1,
        // null, 2] gives "1,,2". Nested arrays run together, so [1, [2, 3]] gives "1,2,3".
        if (!item.is_undefined() && !item.is_null()) out += js_string(item);
      }
      return out;
    }
  }
  return {};
}

// String(value) of an entry: texts and XML types give their content, other shared types and
// sub-documents what JavaScript gives any object.
std::expected<std::string, Error> value_string(const Value& value, int depth) {
  switch (value.kind()) {
    case Value::Kind::plain: return js_string(value.as_plain());
    case Value::Kind::text: return Text(value.type()).to_string();
    case Value::Kind::xml_fragment:
    case Value::Kind::xml_element:
    case Value::Kind::xml_text: return xml_string(value, depth + 1);
    default: return std::string("[object Object]");
  }
}

// An XML text's content with its formatting as nested tags: each attribute a tag, its value's
// entries the tag's attributes, tags and attributes in sorted order.
std::expected<std::string, Error> xml_text_string(const detail::Type* type, int depth) {
  using Attributes = std::vector<std::pair<std::string, Any>>;
  // One run of output together with the formatting in force where it stood.
  struct Op {
    std::string insert;
    Attributes attributes;
  };
  std::vector<Op> ops;
  // The formatting in force at the current point of the walk, with each key at most once.
  Attributes current;
  std::u16string pending;
  // Ends the pending text as one op with a copy of `current`. It has to run before `current`
  // changes and before anything that isn't text is added; otherwise text would get the wrong tags
  // or land out of order.
  auto pack = [&] {
    if (pending.empty()) return;
    ops.push_back({detail::utf16_to_utf8(pending), current});
    pending.clear();
  };
  for (const detail::Item* item = type->start; item; item = item->right) {
    // Deleted format items are passed over too, so they neither start nor end formatting.
    if (item->deleted) continue;
    if (const auto* s = std::get_if<StringContent>(&item->content)) {
      pending += s->text;
    } else if (std::holds_alternative<TypeContent>(item->content) && item->type) {
      pack();
      auto inner = value_string(Value::of_type(item->type), depth);
      if (!inner) return inner;
      ops.push_back({std::move(*inner), current});
    } else if (const auto* embed = std::get_if<EmbedContent>(&item->content)) {
      pack();
      // An embedded object comes out as "[object Object]", an embedded string as itself.
      ops.push_back({js_string(embed->value), current});
    } else if (const auto* boxed = std::get_if<Boxed<FormatContent>>(&item->content)) {
      const FormatContent* format = &**boxed;
      pack();
      auto at = std::find_if(current.begin(), current.end(), [&](const auto& a) { return a.first == format->key; });
      // A null value ends the format with this key, and does nothing when none is in force. Any
      // other value starts it or replaces the earlier one.
      if (format->value.is_null()) {
        if (at != current.end()) current.erase(at);
      } else if (at != current.end()) {
        at->second = format->value;
      } else {
        current.emplace_back(format->key, format->value);
      }
    }
  }
  // Text after the last format, embed or nested type is still pending here.
  pack();
  std::string out;
  for (Op& op : ops) {
    // Each op opens and closes all of its own tags, so runs that share a format repeat it: "a" in
    // bold followed by "b" in bold and italic gives <bold>a</bold><bold><italic>b</italic></bold>
    // when the values are true.
    std::sort(op.attributes.begin(), op.attributes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [node, value] : op.attributes) {
      std::vector<std::pair<std::string, std::string>> attrs;
      if (value.kind() == Any::Kind::object) {
        // A format "link" with the value {href: "x"} opens as <link href="x">. Values that are
        // neither objects nor strings, such as true, give a tag without attributes.
        for (const auto& [key, v] : value.as_object()) attrs.emplace_back(key, js_string(v));
      } else if (value.is_string()) {
        // A string's properties are its UTF-16 code units.
        std::u16string units = detail::utf8_to_utf16(value.as_string());
        for (std::size_t i = 0; i < units.size(); ++i) attrs.emplace_back(std::to_string(i), detail::utf16_to_utf8(units.substr(i, 1)));
      }
      // Names are compared as text, so for a string value of eleven units or more, "10" comes
      // before "2".
      std::sort(attrs.begin(), attrs.end());
      out += "<" + node;
      for (const auto& [key, v] : attrs) out += " " + key + "=\"" + v + "\"";
      out += ">";
    }
    out += op.insert;
    // Closes in reverse order of opening, so that the tags nest.
    for (auto node = op.attributes.rbegin(); node != op.attributes.rend(); ++node) out += "</" + node->first + ">";
  }
  return out;
}

// Joins the children's text with nothing between them. An empty list gives an empty string.
std::expected<std::string, Error> xml_children(const detail::Type* type, int depth) {
  std::string out;
  for (const Value& child : Array(const_cast<detail::Type*>(type)).values()) {
    auto s = xml_string(child, depth + 1);
    if (!s) return s;
    out += *s;
  }
  return out;
}

// The XML types' text as a Yjs peer's toString() gives it; formatting of XML text is left out.
std::expected<std::string, Error> xml_string(const Value& value, int depth) {
  // Depth 2 * kMaxNesting itself still passes; one more fails. Children and attribute values both
  // raise the depth, so this check bounds the recursion through either.
  if (depth > 2 * kMaxNesting) return std::unexpected(Error{ErrorKind::too_deep, "values nest too deep"});
  const detail::Type* type = value.type();
  switch (value.kind()) {
    case Value::Kind::xml_fragment:
      return xml_children(type, depth);
    case Value::Kind::xml_text:
      return xml_text_string(type, depth);
    case Value::Kind::xml_element: {
      // An element uses both sides of its type: the map entries are its attributes and the list
      // its children. The attributes are sorted by name so that the output doesn't depend on the
      // order of the entries.
      std::vector<std::pair<std::string, Value>> attributes = Map(const_cast<detail::Type*>(type)).entries();
      std::sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string name = type->name;
      // Lowers ASCII letters only, and in a copy, so the stored name keeps its case.
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      std::string out = "<" + name;
      for (const auto& [key, attribute] : attributes) {
        auto text = value_string(attribute, depth);
        if (!text) return text;
        out += " " + key + "=\"" + *text + "\"";
      }
      out += ">";
      auto children = xml_children(type, depth);
      if (!children) return children;
      return out + *children + "</" + name + ">";
    }
    // A plain string or a text goes in as its own characters, and something like a map as its JSON
    // text.
    default: {
      auto text = to_text(value);
      return text;
    }
  }
}

std::expected<Any, Error> type_to_any(const detail::Type* type, int depth) {
  if (depth > 2 * kMaxNesting) return std::unexpected(Error{ErrorKind::too_deep, "values nest too deep"});
  Value value = Value::of_type(const_cast<detail::Type*>(type));
  switch (value.kind()) {
    case Value::Kind::map:
    case Value::Kind::xml_hook:
      return map_to_any(type, depth);
    case Value::Kind::array: {
      Any::Array out;
      for (const Value& element : Array(const_cast<detail::Type*>(type)).values()) {
        auto v = value_to_any(element, depth + 1);
        if (!v) return v;
        out.push_back(std::move(*v));
      }
      return Any(std::move(out));
    }
    case Value::Kind::text:
      return Any(Text(const_cast<detail::Type*>(type)).to_string());
    // Same value, same level, so the depth isn't raised here; xml_string raises it for the
    // children.
    default: {
      auto s = xml_string(value, depth);
      if (!s) return std::unexpected(s.error());
      return Any(std::move(*s));
    }
  }
}

}  // namespace

std::expected<Any, Error> to_any(const Value& value) { return value_to_any(value, 0); }

std::expected<std::string, Error> to_json(const Value& value) {
  auto any = to_any(value);
  if (!any) return std::unexpected(any.error());
  return to_json(*any);
}

std::expected<std::string, Error> to_text(const Value& value) {
  // Taken first because the JSON route below would put the string in quotes.
  if (value.is_plain() && value.as_plain().is_string()) return value.as_plain().as_string();
  switch (value.kind()) {
    case Value::Kind::text:
    case Value::Kind::xml_text:
    case Value::Kind::xml_fragment:
    case Value::Kind::xml_element: {
      auto any = to_any(value);
      if (!any) return std::unexpected(any.error());
      // type_to_any gives a string for each of these four kinds, which is what makes as_string()
      // valid here.
      return any->as_string();
    }
    default:
      return to_json(value);
  }
}

}  // namespace qw::yjs
