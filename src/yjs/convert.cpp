#include "yjs/convert.h"

#include <algorithm>

#include "yjs/json_text.h"
#include "yjs/store.h"

namespace qw::yjs {
namespace {

std::expected<Any, Error> type_to_any(const detail::Type* type, int depth);

std::expected<std::string, Error> xml_string(const Value& value, int depth);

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

std::expected<Any, Error> map_to_any(const detail::Type* type, int depth) {
  Any::Object out;
  for (const auto& [key, value] : Map(const_cast<detail::Type*>(type)).entries()) {
    auto v = value_to_any(value, depth + 1);
    if (!v) return v;
    out.emplace_back(key, std::move(*v));
  }
  return Any(std::move(out));
}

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
  if (depth > 2 * kMaxNesting) return std::unexpected(Error{ErrorKind::too_deep, "values nest too deep"});
  const detail::Type* type = value.type();
  switch (value.kind()) {
    case Value::Kind::xml_fragment:
      return xml_children(type, depth);
    case Value::Kind::xml_text:
      return Text(const_cast<detail::Type*>(type)).to_string();
    case Value::Kind::xml_element: {
      std::vector<std::pair<std::string, Value>> attributes = Map(const_cast<detail::Type*>(type)).entries();
      std::sort(attributes.begin(), attributes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::string name = type->name;
      for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      std::string out = "<" + name;
      for (const auto& [key, attribute] : attributes) {
        auto text = to_text(attribute);
        if (!text) return text;
        out += " " + key + "=\"" + *text + "\"";
      }
      out += ">";
      auto children = xml_children(type, depth);
      if (!children) return children;
      return out + *children + "</" + name + ">";
    }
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
  if (value.is_plain() && value.as_plain().is_string()) return value.as_plain().as_string();
  switch (value.kind()) {
    case Value::Kind::text:
    case Value::Kind::xml_text:
    case Value::Kind::xml_fragment:
    case Value::Kind::xml_element: {
      auto any = to_any(value);
      if (!any) return std::unexpected(any.error());
      return any->as_string();
    }
    default:
      return to_json(value);
  }
}

}  // namespace qw::yjs
