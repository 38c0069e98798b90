#include "db/sqlite_memory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace qw::db {
namespace {

const sqlite3_mem_methods& methods() { return stashing_memory_methods(); }

void fill(void* block, int size, unsigned char seed) {
  auto* bytes = static_cast<unsigned char*>(block);
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7);
}

bool holds(const void* block, int size, unsigned char seed) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (int i = 0; i < size; ++i) {
    if (bytes[i] != static_cast<unsigned char>(seed + i * 7)) return false;
  }
  return true;
}

// Sizes on both sides of the stash's range, which starts above 1 KiB and ends at 4 KiB.
TEST(SqliteMemory, EveryBlockReportsItsRequestedSizeAndIsAligned) {
  for (int size : {1, 8, 1023, 1024, 1025, 2424, 4095, 4096, 4097, 100000}) {
    void* block = methods().xMalloc(size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(methods().xSize(block), size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    fill(block, size, 3);
    EXPECT_TRUE(holds(block, size, 3)) << size;
    methods().xFree(block);
  }
  EXPECT_EQ(methods().xMalloc(0), nullptr);
  methods().xFree(nullptr);
}

TEST(SqliteMemory, ReallocationKeepsTheContentAcrossEveryRange) {
  struct Case {
    int from;
    int to;
  };
  const Case cases[] = {
      {100, 2000},   // plain into the stash's range
      {2000, 3000},  // within a stash block
      {3000, 1500},  // shrinks within it
      {3000, 5000},  // out of the range upwards
      {5000, 2000},  // back into it
      {2000, 500},   // out of it downwards
      {4096, 4097},  // the upper edge
      {1024, 1025},  // the lower edge
      {50, 60000},   // plain to plain
  };
  for (const auto& c : cases) {
    void* block = methods().xMalloc(c.from);
    ASSERT_NE(block, nullptr);
    fill(block, c.from, 11);
    void* moved = methods().xRealloc(block, c.to);
    ASSERT_NE(moved, nullptr) << c.from << " -> " << c.to;
    EXPECT_EQ(methods().xSize(moved), c.to) << c.from << " -> " << c.to;
    EXPECT_TRUE(holds(moved, std::min(c.from, c.to), 11)) << c.from << " -> " << c.to;
    fill(moved, c.to, 5);  // the whole new size is the caller's
    methods().xFree(moved);
  }
}

TEST(SqliteMemory, BlocksOutliveTheThreadThatMadeThemAndSurviveAFullStash) {
  std::vector<void*> blocks(40);
  std::thread maker([&] {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = methods().xMalloc(1500 + static_cast<int>(i));
      fill(blocks[i], 1500 + static_cast<int>(i), static_cast<unsigned char>(i));
    }
  });
  maker.join();
  // Freed on other threads, more than a stash holds, each thread ending with its stash full.
  for (int half = 0; half < 2; ++half) {
    std::thread freer([&, half] {
      for (std::size_t i = half; i < blocks.size(); i += 2) {
        EXPECT_TRUE(holds(blocks[i], 1500 + static_cast<int>(i), static_cast<unsigned char>(i)));
        methods().xFree(blocks[i]);
      }
      void* again = methods().xMalloc(4000);
      fill(again, 4000, 1);
      methods().xFree(again);
    });
    freer.join();
  }
}

}  // namespace
}  // namespace qw::db
