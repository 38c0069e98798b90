#include "yjs/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qw::yjs::detail {
namespace {

// The index of the struct holding the clock, the slow way.
std::ptrdiff_t holder(const ItemList& structs, std::uint64_t clock) {
  for (std::size_t i = 0; i < structs.size(); ++i) {
    if (clock >= structs[i]->id.clock && clock < structs[i]->id.clock + structs[i]->length) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

// Runs whose clocks grow unevenly, so that a guess from the clock lands off on either side, by
// one struct or by many; every clock of each run must find its struct, and none past or before it.
TEST(StructStore, FindIndexFindsTheHolderOfEveryClock) {
  struct Case {
    const char* name;
    std::uint64_t first_clock;
    std::vector<std::uint64_t> lengths;
  };
  std::vector<std::uint64_t> long_tail(60, 1);
  long_tail.push_back(5000);
  std::vector<std::uint64_t> long_head{5000};
  long_head.insert(long_head.end(), 60, 1);
  std::vector<std::uint64_t> mixed;
  for (int i = 0; i < 300; ++i) mixed.push_back(i % 37 == 0 ? 400 : 1 + i % 3);
  const Case cases[] = {
      {"empty", 0, {}},        {"one", 0, {3}},           {"two", 0, {1, 1}},
      {"from clock 7", 7, {2, 1, 9, 1}}, {"long tail", 0, long_tail}, {"long head", 0, long_head},
      {"mixed", 0, mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ItemPool pool;
    ItemList structs;
    std::uint64_t clock = c.first_clock;
    for (std::uint64_t length : c.lengths) {
      structs.push_back(pool.make());
      structs.back()->id = {1, clock};
      structs.back()->length = length;
      clock += length;
    }
    for (std::uint64_t at = 0; at < clock + 3; ++at) {
      ASSERT_EQ(StructStore::find_index(structs, at), holder(structs, at)) << "clock " << at;
    }
  }
}

// find() tries the place of its last answer first; a struct inserted before that place, or the
// struct there cut in two, must not make it answer with a struct that no longer holds the clock.
TEST(StructStore, FindAfterTheListChanged) {
  ItemPool pool;
  StructStore store;
  auto add = [&](std::uint64_t clock, std::uint64_t length) {
    ItemPtr item = pool.make();
    item->id = {1, clock};
    item->length = length;
    Item* out = item.get();
    EXPECT_TRUE(store.add(std::move(item)));
    return out;
  };
  Item* first = add(0, 4);
  Item* second = add(4, 4);
  add(8, 4);
  ItemList& structs = *store.structs_of(1);

  ASSERT_EQ(store.find({1, 6}), second);
  // The second struct cut at clock 6, as a split does: its right part comes after it.
  second->length = 2;
  ItemPtr right = pool.make();
  right->id = {1, 6};
  right->length = 2;
  Item* right_part = right.get();
  structs.insert(structs.begin() + 2, std::move(right));
  EXPECT_EQ(store.find({1, 6}), right_part);
  EXPECT_EQ(store.find({1, 5}), second);
  EXPECT_EQ(store.find({1, 3}), first);

  // The struct at the remembered place replaced, as a collected one is.
  ItemPtr gc = pool.make();
  gc->kind = StructKind::gc;
  gc->id = {1, 0};
  gc->length = 4;
  Item* collected = gc.get();
  structs[0] = std::move(gc);
  EXPECT_EQ(store.find({1, 2}), collected);
  EXPECT_EQ(store.find({1, 12}), nullptr);
  EXPECT_EQ(store.find({2, 0}), nullptr);
}

// Maps small enough to be searched in place and maps past that, whose keys go into the hash
// index as it grows and is made afresh: every key finds its item, no absent key finds one.
TEST(Type, MapFindsEveryKeyAtEverySize) {
  for (std::size_t count : {std::size_t{0}, std::size_t{1}, Type::kLinearKeys, Type::kLinearKeys + 1, std::size_t{33},
                            std::size_t{1000}}) {
    SCOPED_TRACE(count);
    ItemPool pool;
    TypePtr type = pool.make_type();
    std::vector<std::string> keys;
    // Keys alike in length and start, as a canvas's are, and the empty key.
    for (std::size_t i = 0; i < count; ++i) keys.push_back(i == 0 ? std::string() : "prop:" + std::to_string(i % 10) + std::to_string(i));
    ItemList owned;
    std::vector<Item*> items;
    for (const std::string& key : keys) {
      owned.push_back(pool.make());
      items.push_back(owned.back().get());
      type->map_add(*pool.keep_key(key), items.back());
    }
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(type->map_get(keys[i]), items[i]) << "key " << keys[i];
    EXPECT_EQ(type->map_get("prop:absent"), nullptr);
    EXPECT_EQ(type->map_get("prop:" + std::to_string(count + 10)), nullptr);
    if (count > 1) {
      owned.push_back(pool.make());
      Item* replacement = owned.back().get();
      type->map_set(*pool.keep_key(keys[count / 2]), replacement);
      EXPECT_EQ(type->map_get(keys[count / 2]), replacement);
      EXPECT_EQ(type->entries.size(), count);
    }
    type->map_clear();
    for (const std::string& key : keys) ASSERT_EQ(type->map_get(key), nullptr);
    if (count > 0) {
      type->map_add(*pool.keep_key(keys.back()), items.back());
      EXPECT_EQ(type->map_get(keys.back()), items.back());
    }
  }
}

// Requests of every size around the block's, one pool after another (the second takes over the
// first's blocks): each is aligned, and none overlaps another while its pool lives.
TEST(PoolMemory, HandsOutAlignedMemoryThatDoesNotOverlap) {
  struct Request {
    std::size_t bytes;
    std::size_t alignment;
  };
  const std::size_t block = PoolMemory::kBlockBytes;
  const Request requests[] = {{1, 1}, {7, 8}, {184, 8}, {3, 1}, {16, 16}, {block / 4, 8}, {block / 4 + 1, 8},
                              {block - 1, 1}, {block, 16}, {5, 8}, {block / 2, 16}, {1, 1}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PoolMemory memory;
    std::vector<std::pair<unsigned char*, std::size_t>> taken;
    for (int repeat = 0; repeat < 3; ++repeat) {
      for (const Request& request : requests) {
        auto* at = static_cast<unsigned char*>(memory.take(request.bytes, request.alignment));
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(at) % request.alignment, 0u);
        std::memset(at, static_cast<int>(taken.size() % 251), request.bytes);
        taken.emplace_back(at, request.bytes);
      }
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
      const auto& [at, bytes] = taken[i];
      for (std::size_t b = 0; b < bytes; b += 97) ASSERT_EQ(at[b], i % 251) << "request " << i;
      ASSERT_EQ(at[bytes - 1], i % 251) << "request " << i;
    }
  }
}

}  // namespace
}  // namespace qw::yjs::detail
