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
  for (const Taken& taken : taken_) {
    if (taken.memory != nullptr) util::KeptBlocks::shared().deallocate(taken.memory, taken.bytes, kAlignment);
  }
}

void* PoolMemory::take_from_new_block(std::size_t bytes, std::size_t alignment) {
  assert(alignment <= kAlignment);
  // A request past a quarter block gets memory of its own, so that the rest of the current block
  // is not given up for it.
  const bool own = bytes > kBlockBytes / 4;
  const std::size_t size = own ? bytes : kBlockBytes;
  // Listed before it is taken: should taking it fail, nothing is lost.
  Taken& taken = taken_.emplace_back(Taken{nullptr, size});
  taken.memory = take_memory(size);
  if (own) return taken.memory;
  next_ = taken.memory;
  end_ = next_ + kBlockBytes;
  return take(bytes, alignment);
}

}  // namespace qw::yjs::detail
