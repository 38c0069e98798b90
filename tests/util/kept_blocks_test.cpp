#include "util/kept_blocks.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qw::util {
namespace {

constexpr std::size_t kLarge = KeptBlocks::kSmallestKept;

TEST(KeptBlocks, AFreedLargeBlockServesTheNextRequestOfItsSize) {
  KeptBlocks blocks(32 * kLarge);
  void* first = blocks.allocate(2 * kLarge);
  blocks.deallocate(first, 2 * kLarge);
  EXPECT_EQ(blocks.kept_bytes(), 2 * kLarge);
  void* second = blocks.allocate(2 * kLarge);
  EXPECT_EQ(second, first);
  EXPECT_EQ(blocks.kept_bytes(), 0u);
  blocks.deallocate(second, 2 * kLarge);

  // Sizes a little apart share a block; the whole of the larger request is usable.
  void* a = blocks.allocate(950'000);
  std::memset(a, 1, 950'000);
  blocks.deallocate(a, 950'000);
  void* b = blocks.allocate(1'000'000);
  EXPECT_EQ(b, a);
  std::memset(b, 2, 1'000'000);
  blocks.deallocate(b, 1'000'000);
}

TEST(KeptBlocks, SmallBlocksOtherAlignmentsAndTheBoundAreRespected) {
  KeptBlocks blocks(3 * kLarge);
  void* small = blocks.allocate(kLarge - 1);
  blocks.deallocate(small, kLarge - 1);
  EXPECT_EQ(blocks.kept_bytes(), 0u);

  void* plain = blocks.allocate(kLarge);
  blocks.deallocate(plain, kLarge);
  void* aligned = blocks.allocate(kLarge, 4096);
  EXPECT_NE(aligned, plain);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
  blocks.deallocate(aligned, kLarge, 4096);
  EXPECT_EQ(blocks.kept_bytes(), 2 * kLarge);

  // Past the bound a freed block is handed back at once.
  void* big = blocks.allocate(2 * kLarge);
  blocks.deallocate(big, 2 * kLarge);
  EXPECT_EQ(blocks.kept_bytes(), 2 * kLarge);
}

TEST(KeptBlocks, ThreadsShareTheBlocks) {
  KeptBlocks blocks(16 * kLarge);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&blocks, t] {
      for (int i = 0; i < 200; ++i) {
        const std::size_t bytes = kLarge * static_cast<std::size_t>(1 + (i + t) % 3);
        auto* memory = static_cast<unsigned char*>(blocks.allocate(bytes));
        memory[0] = memory[bytes - 1] = static_cast<unsigned char>(t);
        blocks.deallocate(memory, bytes);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(blocks.kept_bytes(), 16 * kLarge);
}

}  // namespace
}  // namespace qw::util
