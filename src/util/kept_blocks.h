#pragma once

#include <cstddef>
#include <memory_resource>
#include <mutex>
#include <vector>

namespace qw::util {

// Large blocks of working memory kept after use for the next request of about the same size, up
// to a bound for all of them. A large canvas is opened into megabytes of memory for each operation and
// dropped after it; handed back to the system, that memory comes back as page faults, which cost
// more than the work done in it. Blocks under kSmallestKept go straight to the global allocator,
// which reuses them well by itself. Safe to use from several threads.
class KeptBlocks : public std::pmr::memory_resource {
 public:
  static constexpr std::size_t kSmallestKept = 64 * 1024;

  // Room for every block it may keep is made here, so that keeping one never allocates.
  explicit KeptBlocks(std::size_t keep_at_most) : keep_at_most_(keep_at_most) {
    kept_.reserve(keep_at_most / kSmallestKept);
  }
  ~KeptBlocks() override;
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // The one the process shares: 32 MiB at most, nothing under AddressSanitizer, so that memory
  // used after its release is still caught there.
  static KeptBlocks& shared();

  std::size_t kept_bytes() const;

 private:
  struct Block {
    void* memory;
    std::size_t bytes;
    std::size_t alignment;
  };

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  const std::size_t keep_at_most_;
  mutable std::mutex mutex_;
  std::vector<Block> kept_;
  std::size_t kept_bytes_ = 0;
};

}  // namespace qw::util
