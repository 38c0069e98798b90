#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

// Record descriptions: every record is described once, by a function found through argument-
// dependent lookup in the record's own namespace, and every reader and writer comes from it.
//
//   struct TextBlock { std::string id; std::string text; std::optional<std::uint32_t> page; };
//   constexpr auto describe_json(json::Tag<TextBlock>) {
//     return json::record<TextBlock>("TextBlock",
//         json::required("id", &TextBlock::id),
//         json::required("text", &TextBlock::text),
//         json::optional_defaulted("page", &TextBlock::page));
//   }
//
// Members are listed in declaration order: the order in which they are written, the order of
// the array form and the order of the key list of an unknown-key failure. A defaulted member
// that is missing keeps the value of a default-constructed record, so defaults are the
// record's own default member initializers. A record that refuses unknown keys says so first:
//   json::record<Bounds>("Bounds", json::UnknownKeys::refuse, json::required("x", &Bounds::x), ...)
//
// Member kinds follow the member's type: std::string, bool, std::int64_t ("i64"), std::uint32_t
// ("u32"), std::uint64_t ("usize"), json::u64 ("u64"), double ("f64"), std::vector<X>, std::map<std::string, X>
// (or unordered_map), std::optional<X>, json::Value (any JSON value), json::Content (buffered
// content), std::array<X, N> ("an array of length N"), and described records and enumerations.
//
// A unit enumeration names its enumerators, which must be 0, 1, ... in that order:
//   enum class EntryKind { file, directory };
//   constexpr auto describe_json(json::Tag<EntryKind>) { return json::unit_enum<EntryKind>("file", "directory"); }
//
// A record tagged by "type" derives from std::variant of described records, one variant name per
// alternative in order (the second text names it in failures: "struct variant Endpoint::Created"):
//   struct Endpoint : std::variant<EndpointDocument, EndpointCreated> { using variant::variant; };
//   constexpr auto describe_json(json::Tag<Endpoint>) {
//     return json::tagged<Endpoint>("Endpoint", json::VariantName{"document", "Document"},
//                                   json::VariantName{"created", "Created"});
//   }
//
// A record chosen by shape tries its alternatives in order:
//   struct MaterialReference : std::variant<AnchorReference, DocumentReference> { using variant::variant; };
//   constexpr auto describe_json(json::Tag<MaterialReference>) {
//     return json::untagged<MaterialReference>("MaterialReference");
//   }
//
// Descriptions must be constexpr functions in the record's namespace.
namespace qw::json {

template <class T>
struct Tag {};

// An unsigned 64-bit integer that failures name "u64"; std::uint64_t members are "usize". A type
// of its own (not std::uint64_t) so that the word follows the member's type.
using u64 = unsigned long long;
static_assert(!std::is_same_v<u64, std::uint64_t>, "u64 must differ from std::uint64_t");

enum class Presence {
  required,            // missing key: "missing field"; missing array element: "invalid length"
  optional,            // std::optional member; missing key or null: none; the element must be there
  defaulted,           // missing key or element: the default; null is read by the member's kind
  optional_defaulted,  // std::optional member; missing key, element or null: none
};

enum class UnknownKeys { skip, refuse };

template <class Owner, class M>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  std::string_view key;
  M Owner::*member;
  Presence presence;
};

template <class Owner, class M>
constexpr Field<Owner, M> required(std::string_view key, M Owner::*member) {
  return {key, member, Presence::required};
}
template <class Owner, class M>
constexpr Field<Owner, M> optional(std::string_view key, M Owner::*member) {
  return {key, member, Presence::optional};
}
template <class Owner, class M>
constexpr Field<Owner, M> defaulted(std::string_view key, M Owner::*member) {
  return {key, member, Presence::defaulted};
}
template <class Owner, class M>
constexpr Field<Owner, M> optional_defaulted(std::string_view key, M Owner::*member) {
  return {key, member, Presence::optional_defaulted};
}

template <class T, class... Fs>
struct RecordDescription {
  using type = T;
  static constexpr std::size_t size = sizeof...(Fs);
  std::string_view name;  // "struct " + name in failures
  UnknownKeys unknown_keys;
  std::tuple<Fs...> fields;
  std::array<std::string_view, sizeof...(Fs)> keys;
};

template <class T, class... Fs>
constexpr RecordDescription<T, Fs...> record(std::string_view name, UnknownKeys unknown_keys, Fs... fields) {
  return {name, unknown_keys, std::tuple<Fs...>(fields...), {fields.key...}};
}
template <class T, class... Fs>
  requires(!std::is_same_v<Fs, UnknownKeys> && ...)
constexpr RecordDescription<T, Fs...> record(std::string_view name, Fs... fields) {
  return record<T>(name, UnknownKeys::skip, fields...);
}

// A unit enumeration: its enumerators are 0, 1, ... in the order of the names.
template <class E, std::size_t N>
struct EnumDescription {
  using type = E;
  std::array<std::string_view, N> names;
};

template <class E, class... S>
constexpr EnumDescription<E, sizeof...(S)> unit_enum(S... names) {
  return {{std::string_view(names)...}};
}

// One variant of a tagged record: the value of "type" that names it, and the name failures use
// ("struct variant Endpoint::Document").
struct VariantName {
  std::string_view tag;
  std::string_view type_name;
};

// A record tagged by its member "type": T derives from std::variant<A...>, each A a described
// record; the variants are listed in the order of the alternatives.
template <class T, std::size_t N>
struct TaggedDescription {
  using type = T;
  std::string_view name;
  std::array<VariantName, N> variants;
  std::array<std::string_view, N> tags;
};

template <class T, class... V>
constexpr TaggedDescription<T, sizeof...(V)> tagged(std::string_view name, V... variants) {
  return {name, {VariantName(variants)...}, {VariantName(variants).tag...}};
}

// A record chosen by shape: T derives from std::variant<A...>; the alternatives are tried in
// order on the buffered value and the first that reads is taken.
template <class T>
struct UntaggedDescription {
  using type = T;
  std::string_view name;
};

template <class T>
constexpr UntaggedDescription<T> untagged(std::string_view name) {
  return {name};
}

template <class T>
concept Described = requires { describe_json(Tag<T>{}); };

template <Described T>
inline constexpr auto description = describe_json(Tag<T>{});

namespace detail {
template <class D>
struct DescriptionKind {
  static constexpr int value = 0;
};
template <class T, class... Fs>
struct DescriptionKind<RecordDescription<T, Fs...>> {
  static constexpr int value = 1;
};
template <class E, std::size_t N>
struct DescriptionKind<EnumDescription<E, N>> {
  static constexpr int value = 2;
};
template <class T, std::size_t N>
struct DescriptionKind<TaggedDescription<T, N>> {
  static constexpr int value = 3;
};
template <class T>
struct DescriptionKind<UntaggedDescription<T>> {
  static constexpr int value = 4;
};
template <class T>
constexpr int kind_of() {
  if constexpr (Described<T>) {
    return DescriptionKind<std::remove_cvref_t<decltype(describe_json(Tag<T>{}))>>::value;
  } else {
    return 0;
  }
}

// The std::variant a tagged or untagged record derives from.
template <class... A>
std::variant<A...>& as_variant(std::variant<A...>& v) {
  return v;
}
template <class... A>
const std::variant<A...>& as_variant(const std::variant<A...>& v) {
  return v;
}
template <class T>
using variant_of = std::remove_cvref_t<decltype(as_variant(std::declval<T&>()))>;
}  // namespace detail

template <class T>
concept RecordType = detail::kind_of<T>() == 1;
template <class T>
concept UnitEnumType = detail::kind_of<T>() == 2;
template <class T>
concept TaggedType = detail::kind_of<T>() == 3;
template <class T>
concept UntaggedType = detail::kind_of<T>() == 4;

}  // namespace qw::json
