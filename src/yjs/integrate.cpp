#include <unordered_set>

#include "yjs/content_codec.h"
#include "yjs/doc_impl.h"

namespace qw::yjs::detail {
namespace {

// Splits structs[index] at `diff`; the right part is inserted after it and returned.
Item* split_item(DocImpl& doc, TxnState& txn, ItemList& structs, std::size_t index, std::uint64_t diff) {
  Item* left = structs[index].get();
  ItemPtr right = doc.pool.make();
  right->id = {left->id.client, left->id.clock + diff};
  right->length = left->length - diff;
  right->left = left;
  right->origin = Id{left->id.client, left->id.clock + diff - 1};
  right->right = left->right;
  right->right_origin = left->right_origin;
  right->parent = left->parent;
  right->parent_sub = left->parent_sub;
  right->content = split_content(left->content, diff);
  right->countable = left->countable;
  right->deleted = left->deleted;
  // The left part keeps its right origin: changing it would break syncing.
  left->right = right.get();
  if (right->right) right->right->left = right.get();
  if (right->parent && right->parent->end == left) right->parent->end = right.get();
  txn.merge_structs.push_back(right->id);
  if (right->parent_sub && !right->right && right->parent) right->parent->map_set(*right->parent_sub, right.get());
  left->length = diff;
  Item* out = right.get();
  structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(right));
  return out;
}

std::ptrdiff_t locate(DocImpl& doc, TxnState& txn, Id id, ItemList** structs) {
  *structs = doc.store.structs_of(id.client);
  std::ptrdiff_t idx = *structs ? StructStore::find_index(**structs, id.clock) : -1;
  if (idx < 0) txn.fail("update refers to a struct the document does not hold");
  return idx;
}

// Whether the item sits, at any depth, inside the type.
bool lies_within(const Item& item, const Type* type) {
  for (const Type* parent = item.parent; parent; parent = parent->item ? parent->item->parent : nullptr) {
    if (parent == type) return true;
  }
  return false;
}

}  // namespace

Item* get_item_clean_start(DocImpl& doc, TxnState& txn, Id id) {
  ItemList* structs;
  std::ptrdiff_t idx = locate(doc, txn, id, &structs);
  if (idx < 0) return nullptr;
  Item* s = (*structs)[static_cast<std::size_t>(idx)].get();
  if (s->id.clock < id.clock && !s->is_gc()) {
    return split_item(doc, txn, *structs, static_cast<std::size_t>(idx), id.clock - s->id.clock);
  }
  return s;
}

Item* get_item_clean_end(DocImpl& doc, TxnState& txn, Id id) {
  ItemList* structs;
  std::ptrdiff_t idx = locate(doc, txn, id, &structs);
  if (idx < 0) return nullptr;
  Item* s = (*structs)[static_cast<std::size_t>(idx)].get();
  if (id.clock != s->id.clock + s->length - 1 && !s->is_gc()) {
    split_item(doc, txn, *structs, static_cast<std::size_t>(idx), id.clock - s->id.clock + 1);
  }
  return s;
}

// The client whose struct this item needs first, or nullopt when all are there; then it resolves
// left, right and parent as the reference does. Lookup failures set txn's error.
std::optional<std::uint64_t> get_missing(DocImpl& doc, TxnState& txn, Item& item) {
  if (item.kind != StructKind::item) return std::nullopt;
  StructStore& store = doc.store;
  auto missing = [&](const OptionalId& id) {
    return id && id->client != item.id.client && id->clock >= store.state(id->client);
  };
  if (missing(item.origin)) return item.origin->client;
  if (missing(item.right_origin)) return item.right_origin->client;
  if (missing(item.parent_id)) return item.parent_id->client;
  if (item.origin) {
    item.left = get_item_clean_end(doc, txn, *item.origin);
    if (!item.left) return std::nullopt;
    item.origin = item.left->last_id();
  }
  if (item.right_origin) {
    item.right = get_item_clean_start(doc, txn, *item.right_origin);
    if (!item.right) return std::nullopt;
    item.right_origin = item.right->id;
  }
  if (item.left && item.right && item.left->parent_sub && item.left->type && !item.right->is_gc() &&
      lies_within(*item.right, item.left->type)) {
    // It would replace the map entry whose type holds its right neighbour; once that type is
    // collected, a fresh load from the encoding would find the neighbour gone and drop the item.
    txn.fail("item's right origin lies inside the entry its origin names");
    return std::nullopt;
  }
  if ((item.left && item.left->is_gc()) || (item.right && item.right->is_gc())) {
    item.parent = nullptr;
    item.parent_id.reset();
  } else if (item.parent_id) {
    Item* parent_item = store.find(*item.parent_id);
    if (!parent_item) {
      txn.fail("update refers to a parent the document does not hold");
      return std::nullopt;
    }
    // A parent that is no type (or whose type was collected) makes the item garbage.
    item.parent = parent_item->is_gc() ? nullptr : parent_item->type;
    item.parent_id.reset();
  } else if (!item.parent) {
    if (item.left && !item.left->is_gc()) {
      item.parent = item.left->parent;
      item.parent_sub = item.left->parent_sub;
    } else if (item.right && !item.right->is_gc()) {
      item.parent = item.right->parent;
      item.parent_sub = item.right->parent_sub;
    }
  }
  return std::nullopt;
}

void delete_item(DocImpl& doc, TxnState& txn, Item* item) {
  if (item->deleted || item->is_gc()) return;
  if (item->countable && !item->parent_sub && item->parent) item->parent->length -= item->length;
  item->deleted = true;
  txn.delete_set.add(item->id.client, item->id.clock, item->length);
  Type* type = item->type;
  if (!type) return;
  auto delete_child = [&](Item* child) {
    if (!child->deleted) {
      delete_item(doc, txn, child);
    } else {
      auto before = txn.before_state.find(child->id.client);
      if (before != txn.before_state.end() && child->id.clock < before->second) txn.merge_structs.push_back(child->id);
    }
  };
  for (Item* child = type->start; child; child = child->right) delete_child(child);
  for (auto& entry : type->entries) delete_child(entry.second);
}

namespace {

ItemPtr make_gc(DocImpl& doc, Id id, std::uint64_t length) {
  ItemPtr gc = doc.pool.make();
  gc->kind = StructKind::gc;
  gc->id = id;
  gc->length = length;
  gc->deleted = true;
  gc->countable = false;
  gc->content = DeletedContent{length};
  return gc;
}

bool add_to_store(DocImpl& doc, TxnState& txn, ItemPtr item) {
  if (!doc.store.add(std::move(item))) {
    txn.fail("struct does not continue its client's clock");
    return false;
  }
  return true;
}

// Where a new item goes among concurrent inserts at the same place: the reference's rule, which
// every peer applies alike, so that all reach the same order.
// `first` is where the item's parent list (or its key's list of entries) begins.
Item* resolve_conflicts(DocImpl& doc, Item& item, Item* first) {
  Item* left = item.left;
  Item* o = left ? left->right : first;
  if (o == item.right) return left;  // nothing in between, as for every entry of a fresh load
  std::unordered_set<Item*> conflicting;
  std::unordered_set<Item*> before_origin;
  while (o && o != item.right) {
    before_origin.insert(o);
    conflicting.insert(o);
    if (item.origin == o->origin) {
      if (o->id.client < item.id.client) {
        left = o;
        conflicting.clear();
      } else if (item.right_origin == o->right_origin) {
        break;
      }
    } else if (o->origin && before_origin.contains(doc.store.find(*o->origin))) {
      if (!conflicting.contains(doc.store.find(*o->origin))) {
        left = o;
        conflicting.clear();
      }
    } else {
      break;
    }
    o = o->right;
  }
  return left;
}

}  // namespace

Item* integrate_item(DocImpl& doc, TxnState& txn, ItemPtr owned, std::uint64_t offset) {
  Item* item = owned.get();
  if (item->kind == StructKind::gc) {
    if (offset > 0) {
      item->id.clock += offset;
      item->length -= offset;
    }
    add_to_store(doc, txn, std::move(owned));
    return nullptr;
  }
  if (offset > 0) {
    item->id.clock += offset;
    item->left = get_item_clean_end(doc, txn, {item->id.client, item->id.clock - 1});
    if (!item->left) return nullptr;
    item->origin = item->left->last_id();
    item->content = split_content(item->content, offset);
    item->length -= offset;
    if (item->left->is_gc()) item->parent = nullptr;
  }
  Type* parent = item->parent;
  if (!parent) {
    add_to_store(doc, txn, make_gc(doc, item->id, item->length));
    return nullptr;
  }
  // Into the store first: should it refuse the clock, nothing links to the item yet.
  if (!add_to_store(doc, txn, std::move(owned))) return nullptr;
  // Where the parent's list, or the list of entries under the item's key, begins; a map entry
  // looks its key up once here.
  Item* first = nullptr;
  if (!item->left) {
    if (item->parent_sub) {
      first = parent->map_get(*item->parent_sub);
      while (first && first->left) first = first->left;
    } else {
      first = parent->start;
    }
  }
  if ((!item->left && (!item->right || item->right->left != nullptr)) || (item->left && item->left->right != item->right)) {
    item->left = resolve_conflicts(doc, *item, first);
  }
  if (item->left) {
    item->right = item->left->right;
    item->left->right = item;
  } else {
    if (!item->parent_sub) parent->start = item;
    item->right = first;
  }
  if (!item->right && !item->parent_sub) parent->end = item;
  if (item->right) {
    item->right->left = item;
  } else if (item->parent_sub) {
    // Without a left neighbour the key had no entry: `first` was looked up and found none.
    if (item->left) {
      parent->map_set(*item->parent_sub, item);
      delete_item(doc, txn, item->left);
    } else {
      parent->map_add(*item->parent_sub, item);
    }
  }
  if (!item->parent_sub && item->countable && !item->deleted) parent->length += item->length;
  if (auto* deleted = std::get_if<DeletedContent>(&item->content)) {
    txn.delete_set.add(item->id.client, item->id.clock, deleted->length);
    item->deleted = true;
  } else if (auto* type_content = std::get_if<TypeContent>(&item->content)) {
    if (parent->depth + 1 > kMaxNesting) {
      txn.fail("shared types nest too deep");
      return nullptr;
    }
    item->type = doc.new_type(*type_content, parent->depth + 1);
    item->type->item = item;
  }
  if (parent->deleted() || (item->parent_sub && item->right)) delete_item(doc, txn, item);
  return item;
}

}  // namespace qw::yjs::detail
