#include "yjs/store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qw::yjs::detail
