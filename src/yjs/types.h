#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "yjs/any.h"
#include "yjs/update.h"

namespace qw::yjs {

namespace detail {
struct Type;
}

class Transaction;
class Map;
class Array;
class Text;

// What a map entry or an array slot holds: a plain value, a shared type, or a sub-document.
class Value {
 public:
  enum class Kind : std::uint8_t { plain, map, array, text, xml_fragment, xml_element, xml_text, xml_hook, doc };

  Value() = default;  // an undefined plain value
  Value(const Map& map);      // so that to_any(map) and to_json(map) read naturally
  Value(const Array& array);
  Value(const Text& text);

  static Value plain(Any value);
  static Value of_type(detail::Type* type);  // from a handle's type()
  static Value sub_document(std::string guid);

  Kind kind() const { return kind_; }
  bool is_plain() const { return kind_ == Kind::plain; }
  const Any& as_plain() const { return plain_; }  // REQUIRES: is_plain(); for doc the empty value
  const std::string& guid() const { return guid_; }  // REQUIRES: kind() == Kind::doc
  std::optional<Map> as_map() const;
  std::optional<Array> as_array() const;
  std::optional<Text> as_text() const;
  detail::Type* type() const { return type_; }  // null for plain values and sub-documents

 private:
  Kind kind_ = Kind::plain;
  Any plain_;
  std::string guid_;
  detail::Type* type_ = nullptr;
};

// A handle on a Y.Map (also a root map). Reads need no transaction; writes take the open one.
class Map {
 public:
  explicit Map(detail::Type* type) : type_(type) {}

  // The entry's value; std::nullopt when the key is absent or its entry is deleted.
  std::optional<Value> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // The entry's value in place when it is a plain string; nullptr when the key is absent, its entry
  // deleted, or its value anything else. Valid until the document is next written.
  const std::string* get_string(std::string_view key) const;
  // Live entries in the order their keys first appeared.
  std::vector<std::pair<std::string, Value>> entries() const;
  // Calls `visit` with each live entry in that order, without copying them out; stops early when
  // it gives false. REQUIRES: `visit` does not write to the document.
  void for_each_entry(const std::function<bool(std::string_view key, const Value& value)>& visit) const;
  std::size_t size() const;

  // Sets the entry to a plain value (bytes become a binary content, as in Yjs), replacing what was
  // there. Integers are encoded as Yjs integers.
  void set(Transaction& txn, std::string_view key, Any value);
  // Sets the entry to a new empty map, a new empty array or a new text holding `content`.
  Map set_map(Transaction& txn, std::string_view key);
  Array set_array(Transaction& txn, std::string_view key);
  Text set_text(Transaction& txn, std::string_view key, std::string_view content);

  detail::Type* type() const { return type_; }

 private:
  detail::Type* type_;
};

// A handle on a Y.Array.
class Array {
 public:
  explicit Array(detail::Type* type) : type_(type) {}

  std::size_t size() const;
  std::vector<Value> values() const;
  // Appends a plain value at the end.
  void push(Transaction& txn, Any value);

  detail::Type* type() const { return type_; }

 private:
  detail::Type* type_;
};

// A handle on a Y.Text.
class Text {
 public:
  explicit Text(detail::Type* type) : type_(type) {}

  std::string to_string() const;  // the live characters, formatting and embeds left out
  std::size_t length() const;     // in UTF-16 code units

  detail::Type* type() const { return type_; }

 private:
  detail::Type* type_;
};

}  // namespace qw::yjs
