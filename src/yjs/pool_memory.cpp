#include "yjs/pool_memory.h"

#include <cassert>
#include <utility>

namespace qw::yjs::detail {
namespace {

using Block = std::unique_ptr<std::byte[]>;

std::vector<Block>& cached_blocks() {
  thread_local std::vector<Block> cache;
  return cache;
}

}  // namespace

PoolMemory::~PoolMemory() {
  std::vector<Block>& cache = cached_blocks();
  for (Block& block : blocks_) {
    if (cache.size() >= kCachedBlocks) break;
    cache.push_back(std::move(block));
  }
}

void* PoolMemory::take_from_new_block(std::size_t bytes, std::size_t alignment) {
  assert(alignment <= alignof(std::max_align_t));
  if (bytes > kBlockBytes / 4) {
    // Memory of its own, so that the rest of the current block is not given up for it.
    large_.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
    return large_.back().get();
  }
  std::vector<Block>& cache = cached_blocks();
  if (cache.empty()) {
    blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kBlockBytes));
  } else {
    blocks_.push_back(std::move(cache.back()));
    cache.pop_back();
  }
  next_ = blocks_.back().get();
  end_ = next_ + kBlockBytes;
  return take(bytes, alignment);
}

}  // namespace qw::yjs::detail
