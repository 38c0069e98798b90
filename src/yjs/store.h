#pragma once

// The document's internals: items, shared types, the struct store, the delete set and the state of
// an open transaction. Only the library's own files include this header.

#include <cstdint>
#include <cstring>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/utf8.h"
#include "yjs/pool_memory.h"
#include "yjs/update.h"

namespace qw::yjs::detail {

struct Type;

// An item's reference to another struct, or none, in the room of the id alone: no clock reaches
// the largest value, which stands for none.
class OptionalId {
 public:
  OptionalId() = default;
  OptionalId(Id id) : id_(id) {}
  OptionalId(const std::optional<Id>& id) : id_(id.value_or(kNone)) {}

  explicit operator bool() const { return id_.clock != kNone.clock; }
  const Id& operator*() const { return id_; }  // REQUIRES: *this holds an id
  const Id* operator->() const { return &id_; }
  void reset() { id_ = kNone; }
  bool operator==(const OptionalId&) const = default;

 private:
  static constexpr Id kNone{0, ~std::uint64_t{0}};
  Id id_ = kNone;
};

// A map key whose bytes the document's pool keeps, or none; items and map entries share them.
class MapKey {
 public:
  MapKey() = default;

  explicit operator bool() const { return data_ != nullptr; }
  std::string_view operator*() const { return {data_, size_}; }  // REQUIRES: *this holds a key
  // Whether the key is valid UTF-8, as every key read from an update is. REQUIRES: a key.
  bool valid_utf8() const { return valid_utf8_; }
  void reset() { *this = MapKey(); }

 private:
  friend class ItemPool;
  MapKey(const char* data, std::size_t size, bool valid_utf8) : data_(data), size_(size), valid_utf8_(valid_utf8) {}

  const char* data_ = nullptr;
  std::size_t size_ : 63 = 0;
  std::size_t valid_utf8_ : 1 = 0;
};

// An item or a garbage-collected range (kind gc) of one client's clock.
struct Item {
  Id id;
  std::uint64_t length = 0;
  Item* left = nullptr;
  Item* right = nullptr;
  OptionalId origin;
  OptionalId right_origin;
  Type* parent = nullptr;
  OptionalId parent_id;  // the parent named by item id, until integration resolves it
  MapKey parent_sub;
  Content content;
  Type* type = nullptr;  // the type a type content holds, once integrated
  StructKind kind = StructKind::item;  // beside the flags, so that they share one word
  bool deleted = false;
  bool countable = true;

  Id last_id() const { return {id.client, id.clock + length - 1}; }
  bool is_gc() const { return kind == StructKind::gc; }
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct Type {
  // The entries' memory comes from `memory`, which outlives the type.
  explicit Type(std::pmr::memory_resource* memory) : entries(memory) {}

  std::optional<TypeKind> kind;  // a root is untyped until asked for as one kind
  bool is_root = false;
  bool collected = false;
  std::string name;  // XML node or hook name
  std::string root_name;
  Item* item = nullptr;  // the item holding it; null for a root or once collected
  Item* start = nullptr;
  Item* end = nullptr;  // the last item of the list part, so that appending walks nothing
  std::uint64_t length = 0;  // live countable length of the list part
  int depth = 0;
  // Map part: key to the newest item under it, keys in first-insertion order. Most maps hold a
  // few keys and are searched in place; a hash index is kept only once a map grows past that.
  // The keys are the items' own, kept by the document's pool.
  std::pmr::vector<std::pair<std::string_view, Item*>> entries;
  // The hash index, made once a map grows past kLinearKeys: thousands of types never need one.
  // Open addressing, at most half full: a slot holds the upper half of its key's hash and the
  // entry's position plus one, or zero when free.
  std::vector<std::uint64_t> index;
  static constexpr std::size_t kLinearKeys = 16;
  static constexpr std::size_t kFirstRoom = 10;  // what a block or an element holds

  Item* map_get(std::string_view key) const;
  // REQUIRES for both: `key` is the item's own, or another that the document's pool keeps.
  void map_set(std::string_view key, Item* item);
  void map_add(std::string_view key, Item* item);  // REQUIRES: no entry under the key yet
  void map_clear();
  bool deleted() const { return collected || (item != nullptr && item->deleted); }
};

// Under AddressSanitizer every item and type is its own allocation, so that a use after free is caught.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPooledItems = false;
#else
inline constexpr bool kPooledItems = true;
#endif

// Pooled items and types are destroyed in place; their memory belongs to the document's pool.
struct PoolDestroy {
  template <class T>
  void operator()(T* object) const {
    if constexpr (kPooledItems) {
      object->~T();
    } else {
      delete object;
    }
  }
};
using ItemPtr = std::unique_ptr<Item, PoolDestroy>;
using ItemList = std::vector<ItemPtr>;
using TypePtr = std::unique_ptr<Type, PoolDestroy>;

// The items, types and map keys of one document: handing their memory back one by one costs more
// than all the rest of loading a large document, and a document lives for one operation.
class ItemPool {
 public:
  ItemPtr make() { return ItemPtr(make_object<Item>()); }
  TypePtr make_type() { return TypePtr(make_object<Type>(kPooledItems ? &memory_ : std::pmr::new_delete_resource())); }
  // A copy of the key that lives as long as the pool. `known_valid`: the key is known to be valid
  // UTF-8 (else it is checked), so that its encoding need not check it again.
  MapKey keep_key(std::string_view key, bool known_valid = false) {
    // One byte at least, so that an empty key is still a key.
    auto* bytes = static_cast<char*>(memory_.take(key.empty() ? 1 : key.size(), 1));
    if (!key.empty()) std::memcpy(bytes, key.data(), key.size());
    return MapKey(bytes, key.size(), known_valid || util::is_valid_utf8(key));
  }

 private:
  template <class T, class... Args>
  T* make_object(Args... args) {
    if constexpr (kPooledItems) {
      return new (memory_.take(sizeof(T), alignof(T))) T(args...);
    } else {
      return new T(args...);
    }
  }

  PoolMemory memory_;
};

class StructStore {
 public:
  std::uint64_t state(std::uint64_t client) const {
    const ItemList* structs = lookup(client);
    if (structs == nullptr || structs->empty()) return 0;
    const Item& last = *structs->back();
    return last.id.clock + last.length;
  }
  std::unordered_map<std::uint64_t, std::uint64_t> state_vector() const;
  ItemList* structs_of(std::uint64_t client) { return lookup(client); }
  const std::unordered_map<std::uint64_t, ItemList>& clients() const { return clients_; }
  // Index of the struct that holds the clock, or -1.
  static std::ptrdiff_t find_index(const ItemList& structs, std::uint64_t clock);
  Item* find(Id id);
  // Appends at the client's end; false when the clock does not continue the client's run.
  bool add(ItemPtr item) {
    ItemList* found = lookup(item->id.client);
    ItemList& structs = found != nullptr ? *found : structs_made_for(item->id.client);
    if (!structs.empty()) {
      const Item& last = *structs.back();
      if (last.id.clock + last.length != item->id.clock) return false;
    }
    structs.push_back(std::move(item));
    return true;
  }

 private:
  ItemList* lookup(std::uint64_t client) const {
    return cached_structs_ != nullptr && cached_client_ == client ? cached_structs_ : lookup_anew(client);
  }
  ItemList* lookup_anew(std::uint64_t client) const;
  ItemList& structs_made_for(std::uint64_t client);

  std::unordered_map<std::uint64_t, ItemList> clients_;  // never erased from, so pointers stay valid
  // The client asked for last, and its structs: integration asks for the same client many times.
  mutable std::uint64_t cached_client_ = 0;
  mutable ItemList* cached_structs_ = nullptr;
  // Where find() found a struct last.
  const ItemList* found_structs_ = nullptr;
  std::size_t found_index_ = 0;
};

class DeleteSet {
 public:
  void add(std::uint64_t client, std::uint64_t clock, std::uint64_t length);
  void sort_and_merge();
  void merge_from(const DeleteSet& other);
  bool empty() const { return clients_.empty(); }
  const std::unordered_map<std::uint64_t, std::vector<DeleteRange>>& clients() const { return clients_; }

 private:
  std::unordered_map<std::uint64_t, std::vector<DeleteRange>> clients_;
};

}  // namespace qw::yjs::detail
