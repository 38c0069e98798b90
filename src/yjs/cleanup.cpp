/*
 * Shrinks the struct store after a transaction: deleted content is dropped first, then
 * neighbouring structs that can be one are joined. The merging passes cover the deleted ranges,
 * then the structs added since the before state, then the places the transaction listed.
 * Collecting comes first because merging compares the kinds and contents it leaves behind. Merging
 * erases from the vectors being scanned, so the range passes step from high positions to low.
 */
#include <algorithm>

#include "yjs/content_codec.h"
#include "yjs/doc_impl.h"

namespace qw::yjs::detail {
namespace {

// The replacement takes over id and length, so the client's clocks stay without a gap. Everything
// needed from item is copied before the slot is overwritten.
void replace_with_gc(DocImpl& doc, Item* item) {
  ItemList& structs = *doc.store.structs_of(item->id.client);
  auto index = static_cast<std::size_t>(StructStore::find_index(structs, item->id.clock));
  ItemPtr gc = doc.pool.make();
  gc->kind = StructKind::gc;
  gc->id = item->id;
  gc->length = item->length;
  gc->deleted = true;
  gc->countable = false;
  gc->content = DeletedContent{item->length};
  structs[index] = std::move(gc);
}

void collect_item(DocImpl& doc, Item* item, bool parent_collected);

// The children of a collected type become GC ranges; the type stays as an empty husk so that
// handles on it remain valid.
void collect_type(DocImpl& doc, Type* type) {
  for (Item* child = type->start; child;) {
    // Read before the call, which may destroy child.
    Item* next = child->right;
    collect_item(doc, child, true);
    child = next;
  }
  type->start = nullptr;
  type->end = nullptr;
  for (auto& entry : type->entries) {
    // Follows left links from the item the map holds for a key, so the earlier items under that
    // key are collected too.
    for (Item* child = entry.second; child;) {
      Item* previous = child->left;
      collect_item(doc, child, true);
      child = previous;
    }
  }
  type->map_clear();
  type->length = 0;
  type->collected = true;
  type->item = nullptr;
}

// An item whose parent lives on keeps its place and links and loses only its content. Below a
// collected parent nothing needs those links, so the whole item is replaced.
void collect_item(DocImpl& doc, Item* item, bool parent_collected) {
  if (item->is_gc()) return;
  if (item->type) {
    collect_type(doc, item->type);
    item->type = nullptr;
  }
  if (parent_collected) {
    replace_with_gc(doc, item);  // destroys item
  } else {
    item->content = DeletedContent{item->length};
  }
}

bool merge_structs(Item& left, Item& right) {
  // The caller has already matched kind and deleted, so right is a GC range as well.
  if (left.is_gc()) {
    left.length += right.length;
    return true;
  }
  // Right must continue left in both list and clock: with left at clock 5 and length 3, right
  // starts at 8. merge_content stands last, so contents are touched only once all else agrees.
  if (right.origin == OptionalId(left.last_id()) && left.right == &right && left.right_origin == right.right_origin &&
      left.id.client == right.id.client && left.id.clock + left.length == right.id.clock &&
      left.deleted == right.deleted && merge_content(left.content, right.content)) {
    left.right = right.right;
    if (left.right) left.right->left = &left;
    if (left.parent && left.parent->end == &right) left.parent->end = &left;
    left.length += right.length;
    return true;
  }
  return false;
}

// Merges structs[pos] into its left neighbours while they allow it; returns how many merged.
std::size_t merge_with_lefts(ItemList& structs, std::size_t pos) {
  std::size_t i = pos;
  while (i > 0) {
    Item& left = *structs[i - 1];
    Item& right = *structs[i];
    if (left.deleted != right.deleted || left.kind != right.kind || !merge_structs(left, right)) break;
    // Absorbed items stay in the vector until the erase below, so right is still readable here. A
    // map entry left on it would dangle afterwards.
    if (!right.is_gc() && right.parent_sub && right.parent && right.parent->map_get(*right.parent_sub) == &right) {
      right.parent->map_set(*right.parent_sub, &left);
    }
    --i;
  }
  std::size_t merged = pos - i;
  if (merged > 0) {
    // With pos 5 and two merges, structs 4 and 5 went into 3, and [4, 6) is erased.
    structs.erase(structs.begin() + static_cast<std::ptrdiff_t>(pos + 1 - merged),
                  structs.begin() + static_cast<std::ptrdiff_t>(pos + 1));
  }
  return merged;
}

}  // namespace

void cleanup_transaction(DocImpl& doc, TxnState& txn) {
  DeleteSet& ds = txn.delete_set;
  ds.sort_and_merge();
  auto after_state = doc.store.state_vector();

  for (const auto& [client, ranges] : ds.clients()) {
    ItemList& structs = *doc.store.structs_of(client);
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
      std::uint64_t end = range->clock + range->length;
      std::ptrdiff_t found = StructStore::find_index(structs, range->clock);
      if (found < 0) continue;
      // Collecting swaps structs in place and never resizes the vector, so si stays valid.
      for (auto si = static_cast<std::size_t>(found); si < structs.size() && structs[si]->id.clock < end; ++si) {
        Item* item = structs[si].get();
        if (!item->is_gc() && item->deleted) collect_item(doc, item, false);
      }
    }
  }

  for (const auto& [client, ranges] : ds.clients()) {
    ItemList& structs = *doc.store.structs_of(client);
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
      std::ptrdiff_t last = StructStore::find_index(structs, range->clock + range->length - 1);
      // Starts one past the last deleted struct, if there is one, so that its right neighbour can
      // join too.
      auto si = static_cast<std::ptrdiff_t>(std::min(structs.size() - 1, static_cast<std::size_t>(last + 1)));
      while (si > 0 && structs[static_cast<std::size_t>(si)]->id.clock >= range->clock) {
        // Skips what was absorbed: from 5 with two merges, the next try is 2, since 3 has just
        // failed to join it.
        si -= 1 + static_cast<std::ptrdiff_t>(merge_with_lefts(structs, static_cast<std::size_t>(si)));
      }
    }
  }

  for (const auto& [client, clock] : after_state) {
    auto before_it = txn.before_state.find(client);
    std::uint64_t before = before_it == txn.before_state.end() ? 0 : before_it->second;
    if (before == clock) continue;
    ItemList& structs = *doc.store.structs_of(client);
    // Index 0 has no left neighbour, so the scan stops at 1.
    std::ptrdiff_t first = std::max<std::ptrdiff_t>(StructStore::find_index(structs, before), 1);
    for (auto i = static_cast<std::ptrdiff_t>(structs.size()) - 1; i >= first;) {
      i -= 1 + static_cast<std::ptrdiff_t>(merge_with_lefts(structs, static_cast<std::size_t>(i)));
    }
  }

  for (auto id = txn.merge_structs.rbegin(); id != txn.merge_structs.rend(); ++id) {
    ItemList* structs = doc.store.structs_of(id->client);
    if (!structs) continue;
    std::ptrdiff_t pos = StructStore::find_index(*structs, id->clock);
    if (pos < 0) continue;
    if (static_cast<std::size_t>(pos) + 1 < structs->size()) {
      // More than one merge means the right neighbour joined this struct and this struct joined
      // its own left, so nothing remains to try. Otherwise pos still names the same struct for the
      // attempt below.
      if (merge_with_lefts(*structs, static_cast<std::size_t>(pos) + 1) > 1) continue;
    }
    if (pos > 0) merge_with_lefts(*structs, static_cast<std::size_t>(pos));
  }
}

}  // namespace qw::yjs::detail
