/*
 * Sets up documents and their types, and opens and closes transactions. DocImpl::types owns the
 * types, while the root list and its name index hold plain pointers into it. A Transaction marks
 * the document as busy and notes its state vector, passes updates on to the detail functions, and
 * cleans up once at commit.
 */
#include "yjs/doc.h"

#include <cassert>

#include "util/kept_blocks.h"
#include "yjs/doc_impl.h"
#include "yjs/types.h"

namespace qw::yjs {
namespace detail {
namespace {

// Joins two draws of 32 bits into one 64-bit seed.
std::uint64_t random_seed() {
  std::random_device device;
  return (std::uint64_t{device()} << 32) ^ device();
}

}  // namespace

DocImpl::DocImpl(std::uint64_t client) : client_id(client), rng(random_seed()) {}

Type* DocImpl::root(std::string_view name) {
  if (auto it = root_index.find(name); it != root_index.end()) return it->second;
  TypePtr type = pool.make_type();
  type->is_root = true;
  type->root_name = std::string(name);
  // Taken before the move below, which leaves `type` empty.
  Type* out = type.get();
  types.push_back(std::move(type));
  roots.push_back(out);
  root_index.emplace(std::string(name), out);
  return out;
}

Type* DocImpl::new_type(const TypeContent& content, int depth) {
  TypePtr type = pool.make_type();
  type->kind = content.kind;
  type->name = content.name;
  type->depth = depth;
  types.push_back(std::move(type));
  return types.back().get();
}

void DocImpl::take_fresh_client_id() {
  // Client ids are 32-bit, as Yjs peers make them; skip any the store already knows.
  do {
    client_id = rng() & 0xFFFFFFFFu;
  } while (store.state(client_id) != 0 || pending.contains(client_id));
}

}  // namespace detail

// The 0 is replaced at once; drawing an id needs the generator and the store, which exist only
// after construction.
Doc::Doc() : impl_(std::make_unique<detail::DocImpl>(0)) { impl_->take_fresh_client_id(); }
Doc::Doc(std::uint64_t client_id) : impl_(std::make_unique<detail::DocImpl>(client_id)) {}
Doc::~Doc() = default;
Doc::Doc(Doc&&) noexcept = default;
Doc& Doc::operator=(Doc&&) noexcept = default;

std::uint64_t Doc::client_id() const { return impl_->client_id; }

Map Doc::get_map(std::string_view name) {
  detail::Type* type = impl_->root(name);
  // Gives a kind only to a root that has none; one that already has another kind keeps it.
  if (!type->kind) type->kind = TypeKind::map;
  return Map(type);
}

bool Doc::has_pending_structs() const { return !impl_->pending.empty(); }
bool Doc::has_pending_delete_set() const { return !impl_->pending_ds.empty(); }

std::pmr::vector<std::uint8_t> Doc::encode_state_as_update() const {
  return detail::encode_document(*impl_, &util::KeptBlocks::shared());
}

Transaction::Transaction(Doc& doc) : doc_(doc.impl_.get()), state_(std::make_unique<detail::TxnState>()) {
  assert(!doc_->in_transaction && "one open transaction per document");
  doc_->in_transaction = true;
  // Must be noted before any edit, as the starting point of this transaction.
  state_->before_state = doc_->store.state_vector();
}

Transaction::~Transaction() { commit(); }

void Transaction::commit() {
  // The destructor commits as well, so after an explicit commit() the second call ends here.
  if (!state_->open) return;
  state_->open = false;
  detail::cleanup_transaction(*doc_, *state_);
  doc_->in_transaction = false;
}

std::expected<void, Error> Transaction::apply_update(std::span<const std::uint8_t> bytes) {
  assert(state_->open);
  return detail::apply_update(*doc_, *state_, bytes);
}

std::expected<void, Error> Transaction::apply_update(Update update) {
  assert(state_->open);
  return detail::apply_update(*doc_, *state_, std::move(update));
}

}  // namespace qw::yjs
