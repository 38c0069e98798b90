#include "util/memory_return.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>

namespace qw::util {

namespace {

// Small enough that a 1 MiB value is never carved out of an arena; large enough that ordinary
// requests never pay a mapping per allocation.
constexpr int kMappedFromBytes = 256 * 1024;

// A block freed in a thread's arena from this size on makes glibc trim that arena's free top; below
// the mapping threshold, so that it comes from the arena.
constexpr std::size_t kTopTrimBytes = 128 * 1024;

std::atomic<std::uint64_t> hand_backs{0};

// malloc_trim gives back the free pages inside every arena, but of the free top (where freed
// blocks at the end of the arena join) only the main arena's; a thread's own arena keeps it. Freeing
// a large block in that arena trims it.
void trim_own_arena_top() {
  void* block = std::malloc(kTopTrimBytes);
  // Seen by a call the compiler cannot look into, so the pair is not left out.
  if (malloc_usable_size(block) > 0) std::free(block);
}

}  // namespace

void keep_large_blocks_returnable() { mallopt(M_MMAP_THRESHOLD, kMappedFromBytes); }

void hand_back_freed_memory() {
  malloc_trim(0);
  trim_own_arena_top();
  hand_backs.fetch_add(1);
}

std::uint64_t freed_memory_hand_backs() { return hand_backs.load(); }

}  // namespace qw::util
