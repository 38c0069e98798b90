#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <memory_resource>
#include <span>
#include <string_view>
#include <vector>

#include "yjs/error.h"
#include "yjs/update.h"

namespace qw::yjs {

namespace detail {
struct DocImpl;
struct TxnState;
}  // namespace detail

class Map;
class Transaction;

// A Yjs document: a struct store with its root types, pending structs and pending deletions.
// It interoperates with the Yjs v1 update encoding and orders concurrent edits as Yjs peers do.
// A document and the handles into it (Map, Array, Text) belong to one thread at a time; handles
// stay valid as long as the document lives, also after the type they name is deleted.
class Doc {
 public:
  Doc();                                   // a random 32-bit client id
  explicit Doc(std::uint64_t client_id);   // REQUIRES: client_id < 2^53
  ~Doc();
  Doc(Doc&&) noexcept;
  Doc& operator=(Doc&&) noexcept;
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;

  // The id our own edits are made under. An applied update that already holds structs of this id
  // makes the document take a fresh one, as Yjs peers do.
  std::uint64_t client_id() const;

  // The root map with this name, made (untyped) when absent. Works with or without a transaction.
  Map get_map(std::string_view name);

  // After an apply: whether structs whose dependencies are missing wait in the document, and
  // whether deletions of structs the document does not have yet wait.
  bool has_pending_structs() const;
  bool has_pending_delete_set() const;

  // The whole document as one v1 update against the empty state vector: every struct, the delete
  // set of the store, and whatever is pending. Includes the changes of an open transaction. The
  // bytes, megabytes for a large canvas, are in the process's kept blocks (util::KeptBlocks).
  std::pmr::vector<std::uint8_t> encode_state_as_update() const;

 private:
  friend class Transaction;
  std::unique_ptr<detail::DocImpl> impl_;
};

// The one open write transaction of a document. Edits and applies go through it; commit() (or the
// destructor) collects the content of deleted items and merges neighbouring structs, as a Yjs peer
// does at the end of each transaction. REQUIRES: at most one open transaction per document.
class Transaction {
 public:
  explicit Transaction(Doc& doc);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Decodes and applies a v1 update. A malformed update fails with ErrorKind::malformed_update and
  // changes nothing. An update that decodes but cannot be integrated (it names structs of its own
  // clients that do not exist, nests types deeper than kMaxNesting, places an item between a map
  // entry and that entry's own content, or deletes an empty range of structs the document does not
  // hold) fails with unapplicable_update; the document then holds whatever was integrated before
  // the failure and should be dropped.
  std::expected<void, Error> apply_update(std::span<const std::uint8_t> bytes);
  std::expected<void, Error> apply_update(Update update);

  // Ends the transaction; later calls and edits through it are not allowed.
  void commit();

 private:
  friend class Map;
  friend class Array;
  detail::DocImpl* doc_;
  std::unique_ptr<detail::TxnState> state_;
};

}  // namespace qw::yjs
