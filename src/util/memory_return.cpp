#include "util/memory_return.h"

#include <malloc.h>

namespace qw::util {

namespace {

// Small enough that a 1 MiB value is never carved out of an arena; large enough that ordinary
// requests never pay a mapping per allocation.
constexpr int kMappedFromBytes = 256 * 1024;

}  // namespace

void keep_large_blocks_returnable() { mallopt(M_MMAP_THRESHOLD, kMappedFromBytes); }

void hand_back_freed_memory() { malloc_trim(0); }

}  // namespace qw::util
