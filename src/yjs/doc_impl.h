#pragma once

// The document state behind Doc and Transaction, and the operations on it that the library's
// files share. Only the library's own files include this header.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "yjs/error.h"
#include "yjs/store.h"

namespace qw::yjs::detail {

struct TxnState {
  std::unordered_map<std::uint64_t, std::uint64_t> before_state;
  DeleteSet delete_set;
  std::vector<Id> merge_structs;  // split-off items worth merging back at the end
  std::string error;              // the first integration failure
  bool open = true;

  void fail(std::string message) {
    if (error.empty()) error = std::move(message);
  }
  bool failed() const { return !error.empty(); }
};

struct DocImpl {
  explicit DocImpl(std::uint64_t client);

  ItemPool pool;  // first, so that it outlives every item and type
  std::uint64_t client_id;
  std::mt19937_64 rng;
  StructStore store;
  std::vector<TypePtr> types;  // every type ever made, so handles never dangle
  std::vector<Type*> roots;
  std::unordered_map<std::string, Type*, StringHash, std::equal_to<>> root_index;
  // Structs waiting for their dependencies: per client, sorted by clock, not overlapping.
  std::unordered_map<std::uint64_t, ItemList> pending;
  std::unordered_map<std::uint64_t, std::uint64_t> pending_missing;
  DeleteSet pending_ds;
  bool in_transaction = false;
  std::size_t loaded_bytes = 0;  // the largest update applied: about what an encoding takes

  Type* root(std::string_view name);
  Type* new_type(const TypeContent& content, int depth);
  void take_fresh_client_id();
};

// Integration of one item into its parent; takes ownership. `offset` skips clocks the store
// already has. Returns the integrated item, or nullptr when it became a GC range or failed.
Item* integrate_item(DocImpl& doc, TxnState& txn, ItemPtr item, std::uint64_t offset);
void delete_item(DocImpl& doc, TxnState& txn, Item* item);
std::optional<std::uint64_t> get_missing(DocImpl& doc, TxnState& txn, Item& item);
Item* get_item_clean_start(DocImpl& doc, TxnState& txn, Id id);
Item* get_item_clean_end(DocImpl& doc, TxnState& txn, Id id);

// The reference's handling of a decoded update: integrate what can be, keep the rest pending,
// apply the delete set, retry pending structs whose dependencies have arrived.
std::expected<void, Error> apply_update(DocImpl& doc, TxnState& txn, Update&& update);
// The same for an encoded update, read straight into the document's items; a malformed one fails
// with ErrorKind::malformed_update and changes nothing.
std::expected<void, Error> apply_update(DocImpl& doc, TxnState& txn, std::span<const std::uint8_t> bytes);

// End of a transaction: collect deleted content and merge neighbouring structs.
void cleanup_transaction(DocImpl& doc, TxnState& txn);

std::pmr::vector<std::uint8_t> encode_document(const DocImpl& doc, std::pmr::memory_resource* memory);

}  // namespace qw::yjs::detail
