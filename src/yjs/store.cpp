#include "yjs/store.h"

#include <algorithm>
#include <cassert>

namespace qw::yjs::detail {

namespace {

std::uint64_t key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

constexpr std::uint64_t kPositionBits = 0xFFFFFFFF;

// Puts the entry at `position` into the index, which has a free slot.
void index_entry(Type& type, std::size_t position) {
  std::uint64_t hash = key_hash(type.entries[position].first);
  std::size_t mask = type.index.size() - 1;
  std::size_t slot = static_cast<std::size_t>(hash) & mask;
  while (type.index[slot] != 0) slot = (slot + 1) & mask;
  type.index[slot] = (hash & ~kPositionBits) | (position + 1);
}

// Makes the index afresh with room for twice the entries at least.
void build_index(Type& type) {
  std::size_t slots = 64;
  while (slots < 4 * type.entries.size()) slots *= 2;
  type.index.assign(slots, 0);
  for (std::size_t i = 0; i < type.entries.size(); ++i) index_entry(type, i);
}

// The position of the key in the type's entries, or entries.size().
std::size_t entry_position(const Type& type, std::string_view key) {
  if (type.index.empty()) {
    // Keys of one map often share their length and start ("prop:", "sys:"): the last letter
    // tells most of them apart before a whole comparison.
    for (std::size_t i = 0; i < type.entries.size(); ++i) {
      std::string_view candidate = type.entries[i].first;
      if (candidate.size() == key.size() && (key.empty() || candidate.back() == key.back()) && candidate == key) return i;
    }
    return type.entries.size();
  }
  std::uint64_t hash = key_hash(key);
  std::size_t mask = type.index.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    std::uint64_t held = type.index[slot];
    if (held == 0) return type.entries.size();
    std::size_t position = static_cast<std::size_t>(held & kPositionBits) - 1;
    if ((held & ~kPositionBits) == (hash & ~kPositionBits) && type.entries[position].first == key) return position;
  }
}

}  // namespace

Item* Type::map_get(std::string_view key) const {
  std::size_t at = entry_position(*this, key);
  return at == entries.size() ? nullptr : entries[at].second;
}

void Type::map_set(std::string_view key, Item* item) {
  if (std::size_t at = entry_position(*this, key); at < entries.size()) {
    entries[at].second = item;
    return;
  }
  map_add(key, item);
}

void Type::map_add(std::string_view key, Item* item) {
  assert(entry_position(*this, key) == entries.size());
  // Room at once for the keys of most maps (a block, an element), without more: a canvas has
  // thousands of them.
  if (entries.empty()) entries.reserve(kFirstRoom);
  entries.emplace_back(key, item);
  if (index.empty() ? entries.size() > kLinearKeys : 2 * entries.size() > index.size()) {
    build_index(*this);
  } else if (!index.empty()) {
    index_entry(*this, entries.size() - 1);
  }
}

void Type::map_clear() {
  entries.clear();
  index = {};
}

ItemList* StructStore::lookup_anew(std::uint64_t client) const {
  auto it = clients_.find(client);
  if (it == clients_.end()) return nullptr;
  cached_client_ = client;
  cached_structs_ = const_cast<ItemList*>(&it->second);
  return cached_structs_;
}

std::unordered_map<std::uint64_t, std::uint64_t> StructStore::state_vector() const {
  std::unordered_map<std::uint64_t, std::uint64_t> sv;
  for (const auto& [client, structs] : clients_) {
    if (!structs.empty()) sv[client] = structs.back()->id.clock + structs.back()->length;
  }
  return sv;
}

std::ptrdiff_t StructStore::find_index(const ItemList& structs, std::uint64_t clock) {
  if (structs.empty()) return -1;
  const Item& last = *structs.back();
  std::uint64_t end = last.id.clock + last.length;
  if (clock >= end) return -1;
  // Integration mostly looks up the struct a client wrote last.
  if (clock >= last.id.clock) return static_cast<std::ptrdiff_t>(structs.size() - 1);
  auto starts_at = [&](std::size_t i) { return structs[i]->id.clock; };
  // Clocks grow about evenly along a client's structs, so a guess from the clock lands near. From
  // there the search widens step by step until it brackets the clock, then halves: the structs it
  // reads lie near the answer, mostly in the cache already, where a search over the whole run
  // would read a struct far away at every step.
  const std::size_t n = structs.size();
  std::size_t guess = static_cast<std::size_t>(static_cast<double>(clock) / static_cast<double>(end) * static_cast<double>(n));
  if (guess >= n) guess = n - 1;
  std::size_t low, high;  // starts_at(low) <= clock, and high == n or clock < starts_at(high)
  if (clock < starts_at(guess)) {
    high = guess;
    std::size_t step = 1;
    for (;;) {
      if (high <= step) {
        low = 0;
        if (clock < starts_at(0)) return -1;
        break;
      }
      low = high - step;
      if (starts_at(low) <= clock) break;
      high = low;
      step *= 2;
    }
  } else {
    low = guess;
    std::size_t step = 1;
    for (;;) {
      high = low + step;
      if (high >= n) {
        high = n;
        break;
      }
      if (clock < starts_at(high)) break;
      low = high;
      step *= 2;
    }
  }
  while (high - low > 1) {
    std::size_t mid = low + (high - low) / 2;
    if (starts_at(mid) <= clock) {
      low = mid;
    } else {
      high = mid;
    }
  }
  const Item& found = *structs[low];
  if (clock >= found.id.clock + found.length) return -1;
  return static_cast<std::ptrdiff_t>(low);
}

Item* StructStore::find(Id id) {
  ItemList* structs = structs_of(id.client);
  if (!structs) return nullptr;
  // The items of one parent mostly come one after another, and each looks its parent up: the
  // struct found last is tried first. Whatever the list went through since, a struct at that
  // place that holds the clock is the one.
  if (structs == found_structs_ && found_index_ < structs->size()) {
    const Item& last = *(*structs)[found_index_];
    if (last.id.clock <= id.clock && id.clock < last.id.clock + last.length) return (*structs)[found_index_].get();
  }
  std::ptrdiff_t idx = find_index(*structs, id.clock);
  if (idx < 0) return nullptr;
  found_structs_ = structs;
  found_index_ = static_cast<std::size_t>(idx);
  return (*structs)[found_index_].get();
}

ItemList& StructStore::structs_made_for(std::uint64_t client) { return clients_[client]; }

void DeleteSet::add(std::uint64_t client, std::uint64_t clock, std::uint64_t length) {
  clients_[client].push_back({clock, length});
}

void DeleteSet::sort_and_merge() {
  for (auto& [client, ranges] : clients_) {
    std::sort(ranges.begin(), ranges.end(), [](const DeleteRange& a, const DeleteRange& b) { return a.clock < b.clock; });
    std::size_t out = 0;
    for (std::size_t i = 1; i < ranges.size(); ++i) {
      DeleteRange& left = ranges[out];
      const DeleteRange& right = ranges[i];
      if (left.clock + left.length >= right.clock) {
        left.length = std::max(left.length, right.clock + right.length - left.clock);
      } else {
        ranges[++out] = right;
      }
    }
    if (!ranges.empty()) ranges.resize(out + 1);
  }
}

void DeleteSet::merge_from(const DeleteSet& other) {
  for (const auto& [client, ranges] : other.clients_) {
    auto& mine = clients_[client];
    mine.insert(mine.end(), ranges.begin(), ranges.end());
  }
  sort_and_merge();
}

}  // namespace qw::yjs::detail
