#include <algorithm>
#include <map>

#include "yjs/content_codec.h"
#include "yjs/doc_impl.h"
#include "yjs/update_reader.h"

namespace qw::yjs::detail {
namespace {

// The structs of one apply that are not yet in the store; integration takes them out one by one.
// Lists name structs by their slot, because an integrated struct may be gone from memory while a
// list still names it.
struct Arena {
  std::vector<ItemPtr> items;

  std::size_t keep(ItemPtr item) {
    items.push_back(std::move(item));
    return items.size() - 1;
  }
  Item* at(std::size_t slot) { return items[slot].get(); }
  ItemPtr take(std::size_t slot) { return std::move(items[slot]); }
};

struct RefList {
  std::vector<std::size_t> refs;
  std::size_t next = 0;
  bool dropped = false;  // moved to the rest; looks empty from then on
};

using RefLists = std::map<std::uint64_t, RefList>;
using Rest = std::map<std::uint64_t, std::vector<std::size_t>>;

ItemPtr item_from_struct(DocImpl& doc, Struct&& s) {
  ItemPtr item = doc.pool.make();
  item->kind = s.kind;
  item->id = s.id;
  item->length = s.length;
  if (s.kind == StructKind::gc) {
    item->deleted = true;
    item->countable = false;
    return item;
  }
  if (s.kind == StructKind::skip) return item;
  item->origin = s.origin;
  item->right_origin = s.right_origin;
  if (const auto* name = std::get_if<std::string>(&s.parent)) {
    item->parent = doc.root(*name);
  } else if (const auto* id = std::get_if<Id>(&s.parent)) {
    item->parent_id = *id;
  }
  if (s.parent_sub) item->parent_sub = doc.pool.keep_key(*s.parent_sub);
  item->countable = content_countable(s.content);
  item->content = std::move(s.content);
  return item;
}

void note_missing(std::unordered_map<std::uint64_t, std::uint64_t>& missing, std::uint64_t client, std::uint64_t clock) {
  auto [it, inserted] = missing.try_emplace(client, clock);
  if (!inserted && it->second > clock) it->second = clock;
}

// Integrates the structs in the reference's order: highest client first, following each missing
// dependency into the client that holds it; what cannot be integrated is returned as the rest.
Rest integrate_structs(DocImpl& doc, TxnState& txn, RefLists& lists, Arena& arena,
                       std::unordered_map<std::uint64_t, std::uint64_t>& missing_sv) {
  Rest rest;
  std::vector<std::uint64_t> client_ids;
  for (const auto& [client, list] : lists) client_ids.push_back(client);
  auto next_target = [&]() -> RefList* {
    while (!client_ids.empty()) {
      RefList& list = lists[client_ids.back()];
      if (list.next < list.refs.size()) return &list;
      client_ids.pop_back();
    }
    return nullptr;
  };
  RefList* current = next_target();
  if (!current) return rest;
  std::vector<std::size_t> stack;
  std::unordered_map<std::uint64_t, std::uint64_t> state;
  // The clock in `state` of the client met last: runs of one client's structs are the rule.
  std::uint64_t* local = nullptr;
  std::uint64_t local_client = 0;
  auto stack_to_rest = [&] {
    for (std::size_t slot : stack) {
      std::uint64_t client = arena.at(slot)->id.client;
      auto found = lists.find(client);
      if (found != lists.end() && !found->second.dropped) {
        RefList& list = found->second;
        // The item on the stack was the last one taken from its list.
        --list.next;
        rest[client].assign(list.refs.begin() + static_cast<std::ptrdiff_t>(list.next), list.refs.end());
        list.refs.clear();
        list.next = 0;
        list.dropped = true;
      } else {
        rest[client] = {slot};
      }
      client_ids.erase(std::remove(client_ids.begin(), client_ids.end(), client), client_ids.end());
    }
    stack.clear();
  };
  std::size_t head_slot = current->refs[current->next++];
  while (!txn.failed()) {
    Item* head = arena.at(head_slot);
    if (head->kind != StructKind::skip) {
      std::uint64_t client = head->id.client;
      if (local == nullptr || local_client != client) {
        auto [found, inserted] = state.try_emplace(client, 0);
        if (inserted) found->second = doc.store.state(client);
        local = &found->second;
        local_client = client;
      }
      std::uint64_t local_clock = *local;
      if (head->id.clock > local_clock) {
        // An earlier struct of the same client is missing.
        stack.push_back(head_slot);
        note_missing(missing_sv, client, head->id.clock - 1);
        stack_to_rest();
      } else {
        std::uint64_t offset = local_clock - head->id.clock;
        std::optional<std::uint64_t> missing = get_missing(doc, txn, *head);
        if (txn.failed()) break;
        if (missing) {
          stack.push_back(head_slot);
          auto found = lists.find(*missing);
          RefList* holder = found == lists.end() ? nullptr : &found->second;
          if (!holder || holder->next >= holder->refs.size()) {
            // Depends on an update that has not arrived.
            note_missing(missing_sv, *missing, doc.store.state(*missing));
            stack_to_rest();
          } else {
            head_slot = holder->refs[holder->next++];
            continue;
          }
        } else if (offset == 0 || offset < head->length) {
          std::uint64_t end = head->id.clock + head->length;
          integrate_item(doc, txn, arena.take(head_slot), offset);
          *local = end;  // nothing since has added to `state`
        }
      }
    }
    if (!stack.empty()) {
      head_slot = stack.back();
      stack.pop_back();
    } else if (current && current->next < current->refs.size()) {
      head_slot = current->refs[current->next++];
    } else {
      current = next_target();
      if (!current) break;
      head_slot = current->refs[current->next++];
    }
  }
  return rest;
}

// Cuts the first `diff` clocks off a struct that is not integrated, as the reference slices the
// structs of pending updates; the rest then hangs off its own earlier part.
void slice_pending(Item& item, std::uint64_t diff) {
  item.id.clock += diff;
  item.length -= diff;
  if (item.kind != StructKind::item) return;
  item.origin = Id{item.id.client, item.id.clock - 1};
  item.content = split_content(item.content, diff);
  item.parent = nullptr;
  item.parent_id.reset();
  item.parent_sub.reset();
}

// Adds the rest of an apply to the pending structs: per client one sorted run without overlaps,
// the earlier struct winning where two cover the same clocks.
void merge_into_pending(DocImpl& doc, Rest& rest, Arena& arena) {
  for (auto& [client, items] : rest) {
    ItemList& pending = doc.pending[client];
    for (std::size_t slot : items) {
      // A slot is empty when its struct was integrated after all.
      ItemPtr item = arena.take(slot);
      if (item && item->kind != StructKind::skip) pending.push_back(std::move(item));
    }
    std::stable_sort(pending.begin(), pending.end(),
                     [](const auto& a, const auto& b) { return a->id.clock < b->id.clock; });
    ItemList merged;
    std::uint64_t end = 0;
    for (auto& item : pending) {
      std::uint64_t item_end = item->id.clock + item->length;
      if (!merged.empty() && item_end <= end) continue;
      if (!merged.empty() && item->id.clock < end) slice_pending(*item, end - item->id.clock);
      end = item_end;
      merged.push_back(std::move(item));
    }
    pending = std::move(merged);
    if (pending.empty()) doc.pending.erase(client);
  }
}

DeleteSet apply_delete_set(DocImpl& doc, TxnState& txn, const std::vector<ClientDeletes>& deletes) {
  DeleteSet unapplied;
  for (const ClientDeletes& client_deletes : deletes) {
    std::uint64_t client = client_deletes.client;
    std::uint64_t state = doc.store.state(client);
    for (const DeleteRange& range : client_deletes.ranges) {
      std::uint64_t clock = range.clock;
      std::uint64_t end = range.clock + range.length;
      if (range.length == 0) {
        // Over structs the document holds it deletes nothing; kept pending it could never apply.
        if (clock < state) continue;
        txn.fail("delete set holds an empty range of structs the document does not hold");
        return unapplied;
      }
      if (clock >= state) {
        unapplied.add(client, clock, range.length);
        continue;
      }
      if (state < end) unapplied.add(client, state, end - state);
      ItemList& structs = *doc.store.structs_of(client);
      std::ptrdiff_t found = StructStore::find_index(structs, clock);
      if (found < 0) {
        txn.fail("delete set refers to a struct the document does not hold");
        return unapplied;
      }
      auto index = static_cast<std::size_t>(found);
      Item* s = structs[index].get();
      if (!s->deleted && s->id.clock < clock) {
        get_item_clean_start(doc, txn, {client, clock});
        ++index;
      }
      while (index < structs.size()) {
        s = structs[index++].get();
        if (s->id.clock >= end) break;
        if (s->deleted) continue;
        if (end < s->id.clock + s->length) get_item_clean_start(doc, txn, {client, end});
        delete_item(doc, txn, s);
      }
    }
  }
  return unapplied;
}

std::vector<ClientDeletes> as_client_deletes(const DeleteSet& ds) {
  std::vector<ClientDeletes> out;
  for (const auto& [client, ranges] : ds.clients()) out.push_back({client, ranges});
  return out;
}

std::expected<void, Error> apply_lists(DocImpl& doc, TxnState& txn, RefLists& lists, Arena& arena,
                                       const std::vector<ClientDeletes>& deletes) {
  std::unordered_map<std::uint64_t, std::uint64_t> missing;
  Rest rest = integrate_structs(doc, txn, lists, arena, missing);
  bool retry = false;
  if (!txn.failed()) {
    if (!doc.pending.empty()) {
      for (const auto& [client, clock] : doc.pending_missing) {
        if (clock < doc.store.state(client)) {
          retry = true;
          break;
        }
      }
      for (const auto& [client, clock] : missing) note_missing(doc.pending_missing, client, clock);
    } else {
      doc.pending_missing = std::move(missing);
    }
    merge_into_pending(doc, rest, arena);
  }
  if (!txn.failed()) {
    DeleteSet ds_rest = apply_delete_set(doc, txn, deletes);
    if (!doc.pending_ds.empty()) {
      DeleteSet ds_rest2 = apply_delete_set(doc, txn, as_client_deletes(doc.pending_ds));
      ds_rest.merge_from(ds_rest2);
    }
    doc.pending_ds = std::move(ds_rest);
  }
  if (txn.failed()) return std::unexpected(Error{ErrorKind::unapplicable_update, txn.error});
  if (retry) {
    // Apply the pending structs again, as one more update without deletions.
    Arena retry_arena;
    RefLists retry_lists;
    for (auto& [client, items] : doc.pending) {
      RefList& list = retry_lists[client];
      for (auto& item : items) list.refs.push_back(retry_arena.keep(std::move(item)));
    }
    doc.pending.clear();
    doc.pending_missing.clear();
    return apply_lists(doc, txn, retry_lists, retry_arena, {});
  }
  return {};
}

// Reads an update straight into items of the document, skipping the structs as data. Root types
// are made only once the whole update has been read, so that a malformed one changes nothing.
struct ItemSink {
  DocImpl& doc;
  Arena arena;
  RefLists lists;
  std::vector<ClientDeletes> deletes;
  std::uint64_t client = 0;
  RefList list;
  std::vector<std::pair<std::size_t, std::string>> root_parents;

  void begin_client(std::uint64_t id, std::uint64_t) {
    client = id;
    list = RefList();
  }
  Item& new_struct() {
    list.refs.push_back(arena.keep(doc.pool.make()));
    return *arena.at(list.refs.back());
  }
  void drop_struct() {
    arena.items.pop_back();
    list.refs.pop_back();
  }
  // While the item is still in the cache.
  void finish_struct(Item& item) {
    if (item.kind == StructKind::gc) {
      item.deleted = true;
      item.countable = false;
    } else if (item.kind == StructKind::item) {
      item.countable = content_countable(item.content);
    }
  }
  // A client listed twice keeps its last run, as in the reference.
  void end_client() { lists[client] = std::move(list); }
  void set_keyed(Item&, bool) {}
  void read_key(Item& item, ByteReader& reader) {
    std::string_view key = reader.read_string_view();
    if (!reader.failed()) item.parent_sub = doc.pool.keep_key(key, true);
  }
  void set_root_parent(Item&, std::string name) { root_parents.emplace_back(list.refs.back(), std::move(name)); }
  void set_item_parent(Item& item, Id id) { item.parent_id = id; }
  void add_deletes(ClientDeletes client_deletes) { deletes.push_back(std::move(client_deletes)); }
};

std::expected<void, Error> apply_decoded(DocImpl& doc, TxnState& txn, RefLists& lists, Arena& arena,
                                         const std::vector<ClientDeletes>& deletes) {
  std::uint64_t own_before = doc.store.state(doc.client_id);
  auto applied = apply_lists(doc, txn, lists, arena, deletes);
  if (doc.store.state(doc.client_id) != own_before) doc.take_fresh_client_id();
  return applied;
}

}  // namespace

std::expected<void, Error> apply_update(DocImpl& doc, TxnState& txn, Update&& update) {
  Arena arena;
  RefLists lists;
  for (ClientStructs& run : update.clients) {
    // A client listed twice keeps its last run, as in the reference.
    RefList list;
    for (Struct& s : run.structs) list.refs.push_back(arena.keep(item_from_struct(doc, std::move(s))));
    lists[run.client] = std::move(list);
  }
  return apply_decoded(doc, txn, lists, arena, update.deletes);
}

std::expected<void, Error> apply_update(DocImpl& doc, TxnState& txn, std::span<const std::uint8_t> bytes) {
  doc.loaded_bytes = std::max(doc.loaded_bytes, bytes.size());
  ByteReader reader(bytes);
  ItemSink sink{doc};
  read_update(reader, sink);
  if (reader.failed()) return std::unexpected(Error{ErrorKind::malformed_update, reader.error()});
  for (auto& [slot, name] : sink.root_parents) sink.arena.at(slot)->parent = doc.root(name);
  return apply_decoded(doc, txn, sink.lists, sink.arena, sink.deletes);
}

}  // namespace qw::yjs::detail
