#include "yjs/pool_memory.h"

#include <cassert>

#include "util/kept_blocks.h"

namespace qw::yjs::detail {

namespace {

constexpr std::size_t kAlignment = alignof(std::max_align_t);

std::byte* take_memory(std::size_t bytes) {
  return static_cast<std::byte*>(util::KeptBlocks::shared().allocate(bytes, kAlignment));
}

}  // namespace

PoolMemory::~PoolMemory() {
  for (const Taken& taken : taken_) util::KeptBlocks::shared().deallocate(taken.memory, taken.bytes, kAlignment);
}

void* PoolMemory::take_from_new_block(std::size_t bytes, std::size_t alignment) {
  assert(alignment <= kAlignment);
  taken_.reserve(taken_.size() + 1);
  if (bytes > kBlockBytes / 4) {
    // Memory of its own, so that the rest of the current block is not given up for it.
    taken_.push_back({take_memory(bytes), bytes});
    return taken_.back().memory;
  }
  taken_.push_back({take_memory(kBlockBytes), kBlockBytes});
  next_ = taken_.back().memory;
  end_ = next_ + kBlockBytes;
  return take(bytes, alignment);
}

}  // namespace qw::yjs::detail
