#pragma once

// Yjs v1 updates as data: the structs of each client and the delete set, decoded without loss so
// that encoding them again gives the same bytes for every update that a Yjs peer writes.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "yjs/any.h"
#include "yjs/any_list.h"
#include "yjs/error.h"

namespace qw::yjs {

struct Id {
  std::uint64_t client = 0;
  std::uint64_t clock = 0;
  bool operator==(const Id&) const = default;
};

// The kinds of shared types, numbered as in the encoding.
enum class TypeKind : std::uint8_t {
  array = 0,
  map = 1,
  text = 2,
  xml_element = 3,
  xml_fragment = 4,
  xml_hook = 5,
  xml_text = 6,
};

// Item contents, in the order of their numbers in the encoding (1 to 9).
struct DeletedContent {
  std::uint64_t length = 0;
};
struct JsonContent {
  AnyList values;  // a JSON entry "undefined" is an undefined value
};
struct BinaryContent {
  std::vector<std::uint8_t> bytes;
};
struct StringContent {
  std::u16string text;  // clocks count UTF-16 code units
};
struct EmbedContent {
  Any value;
};
struct FormatContent {
  std::string key;
  Any value;
};
struct TypeContent {
  TypeKind kind = TypeKind::map;
  std::string name;  // node name of an XML element, hook name of an XML hook, else empty
};
struct AnyContent {
  AnyList values;
};
struct DocContent {
  std::string guid;
  Any options;
};

// A value in memory of its own, copied with its holder: the contents that are both large and rare
// live so, which keeps every item's room for its content small.
template <class T>
class Boxed {
 public:
  Boxed() : value_(std::make_unique<T>()) {}
  Boxed(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  // REQUIRES for both: not moved from.
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

 private:
  std::unique_ptr<T> value_;
};

using Content = std::variant<DeletedContent, JsonContent, BinaryContent, StringContent, EmbedContent,
                             Boxed<FormatContent>, TypeContent, AnyContent, Boxed<DocContent>>;

// The number of clock ticks a content takes.
std::uint64_t content_length(const Content& content);

enum class StructKind : std::uint8_t { item, gc, skip };

// Where an item without origins lives: a root type by name or the type held by another item.
using ParentRef = std::variant<std::monostate, std::string, Id>;

struct Struct {
  StructKind kind = StructKind::item;
  Id id;
  std::uint64_t length = 0;
  // Items only:
  std::optional<Id> origin;
  std::optional<Id> right_origin;
  ParentRef parent;                       // present only when there are no origins
  std::optional<std::string> parent_sub;  // the map key; written only when there are no origins
  bool keyed = false;                     // the map-key flag, also kept when origins hide the key
  Content content;
};

struct ClientStructs {
  std::uint64_t client = 0;
  std::uint64_t clock = 0;      // clock of the first struct
  std::vector<Struct> structs;  // consecutive clocks from `clock` on
};

struct DeleteRange {
  std::uint64_t clock = 0;
  std::uint64_t length = 0;
};

struct ClientDeletes {
  std::uint64_t client = 0;
  std::vector<DeleteRange> ranges;
};

struct Update {
  std::vector<ClientStructs> clients;  // in encoded order
  std::vector<ClientDeletes> deletes;  // in encoded order
};

// Decodes a v1 update. Fails with ErrorKind::malformed_update on truncated input, an unknown struct,
// content or value tag, invalid UTF-8 or JSON, a number past 2^53 - 1, a struct of length zero or
// nesting past kMaxNesting. A skip over no clocks is dropped.
// Bytes after the delete set are ignored, as the reference does. Never sizes memory from a count in
// the input: it grows only with what it actually reads.
std::expected<Update, Error> decode_update(std::span<const std::uint8_t> bytes);

// Encodes an update in v1.
std::vector<std::uint8_t> encode_update(const Update& update);

}  // namespace qw::yjs
