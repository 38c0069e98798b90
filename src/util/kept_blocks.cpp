#include "util/kept_blocks.h"

#include <bit>
#include <iterator>
#include <new>

namespace qw::util {

namespace {

void release(void* memory, std::size_t alignment) { ::operator delete(memory, std::align_val_t{alignment}); }

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kSharedLimit = 0;
#else
constexpr std::size_t kSharedLimit = 32 * 1024 * 1024;
#endif

// A large request gets a block of the next of four sizes per power of two: the same buffer of
// another canvas, a little larger or smaller, then reuses a kept block. A block's unused end is
// never touched, so it costs address space only.
std::size_t block_size(std::size_t bytes) {
  if (bytes < KeptBlocks::kSmallestKept) return bytes;
  const std::size_t step = std::bit_floor(bytes) / 4;
  return (bytes + step - 1) / step * step;
}

}  // namespace

KeptBlocks::~KeptBlocks() {
  for (const Block& block : kept_) release(block.memory, block.alignment);
}

KeptBlocks& KeptBlocks::shared() {
  // Never destroyed: documents may still be dropped while the process ends.
  static auto* blocks = new KeptBlocks(kSharedLimit);
  return *blocks;
}

std::size_t KeptBlocks::kept_bytes() const {
  std::lock_guard lock(mutex_);
  return kept_bytes_;
}

void* KeptBlocks::do_allocate(std::size_t bytes, std::size_t alignment) {
  bytes = block_size(bytes);
  if (bytes >= kSmallestKept) {
    std::lock_guard lock(mutex_);
    // A document asks for the same sizes each time it is opened: the newest block of the size
    // is the one most likely still in the caches.
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (it->bytes == bytes && it->alignment == alignment) {
        void* memory = it->memory;
        kept_bytes_ -= bytes;
        kept_.erase(std::next(it).base());
        return memory;
      }
    }
  }
  return ::operator new(bytes, std::align_val_t{alignment});
}

void KeptBlocks::do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) {
  bytes = block_size(bytes);
  if (bytes >= kSmallestKept) {
    std::lock_guard lock(mutex_);
    if (kept_bytes_ + bytes <= keep_at_most_) {
      kept_.push_back({memory, bytes, alignment});
      kept_bytes_ += bytes;
      return;
    }
  }
  release(memory, alignment);
}

}  // namespace qw::util
