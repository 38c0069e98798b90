#include "util/memory_return.h"

#include <malloc.h>

#include <cstddef>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qw::util {
namespace {

constexpr std::size_t kBlockBytes = 48;  // small enough to wait, freed, in a fast bin
constexpr std::size_t kBlocks = (32u << 20) / 64;  // 32 MiB of them, headers included

// Small blocks freed in a thread's arena join its free top when malloc_trim gathers them, and
// malloc_trim gives back the free top of no arena but the main one.
TEST(MemoryReturn, HandBackReleasesTheFreeTopOfTheThreadsArena) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator replaces glibc's arenas";
#endif
  std::size_t freed_in_arenas = 0;
  std::size_t after_hand_back = 0;
  std::thread worker([&] {  // a thread of its own: an arena other than the main one
    std::vector<char*> blocks;
    blocks.reserve(kBlocks);
    for (std::size_t i = 0; i < kBlocks; ++i) blocks.push_back(new char[kBlockBytes]);
    for (char* block : blocks) delete[] block;
    freed_in_arenas = mallinfo2().arena;
    hand_back_freed_memory();
    after_hand_back = mallinfo2().arena;
  });
  worker.join();
  EXPECT_GE(freed_in_arenas - after_hand_back, 24u << 20);
}

}  // namespace
}  // namespace qw::util
