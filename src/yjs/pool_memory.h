#pragma once

// Memory for the many small parts of one document, handed out by moving a pointer through blocks
// and given back all at once. Only the library's own files include this header.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <vector>

namespace qw::yjs::detail {

// Blocks of kBlockBytes, and larger requests, come from and go back to the process's kept blocks
// (util::KeptBlocks::shared()): a document lives for one operation, and the next one takes over
// its blocks with their pages already mapped, whatever the allocator would have done with them in
// between. Not thread-safe; a document stays on one thread at a time.
class PoolMemory final : public std::pmr::memory_resource {
 public:
  static constexpr std::size_t kBlockBytes = std::size_t{256} << 10;

  PoolMemory() = default;
  PoolMemory(const PoolMemory&) = delete;
  PoolMemory& operator=(const PoolMemory&) = delete;
  ~PoolMemory() override;

  // `bytes` of memory aligned to `alignment` (a power of two, at most alignof(std::max_align_t)),
  // valid until the pool is destroyed.
  void* take(std::size_t bytes, std::size_t alignment) {
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(next_) + alignment - 1) & ~(alignment - 1);
    if (next_ == nullptr || bytes > static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(end_) - at)) {
      return take_from_new_block(bytes, alignment);
    }
    next_ = reinterpret_cast<std::byte*>(at + bytes);
    return reinterpret_cast<void*>(at);
  }

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override { return take(bytes, alignment); }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  void* take_from_new_block(std::size_t bytes, std::size_t alignment);

  struct Taken {
    std::byte* memory;
    std::size_t bytes;
  };
  std::vector<Taken> taken_;  // blocks, and requests past a quarter block
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

}  // namespace qw::yjs::detail
