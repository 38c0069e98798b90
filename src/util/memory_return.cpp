#include "util/memory_return.h"

#include <malloc.h>

#include <atomic>

namespace qw::util {

namespace {

// Small enough that a 1 MiB value is never carved out of an arena; large enough that ordinary
// requests never pay a mapping per allocation.
constexpr int kMappedFromBytes = 256 * 1024;

std::atomic<std::uint64_t> hand_backs{0};

}  // namespace

void keep_large_blocks_returnable() { mallopt(M_MMAP_THRESHOLD, kMappedFromBytes); }

void hand_back_freed_memory() {
  malloc_trim(0);
  hand_backs.fetch_add(1);
}

std::uint64_t freed_memory_hand_backs() { return hand_backs.load(); }

}  // namespace qw::util
