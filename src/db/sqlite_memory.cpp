#include "db/sqlite_memory.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qw::db {
namespace {

// Every block starts with this header; the caller gets what follows it, 16-byte aligned as from
// malloc.
struct alignas(16) Header {
  std::uint32_t size;      // as requested: what xSize reports
  std::uint32_t capacity;  // kStashBlock for a block that may go into a stash, 0 otherwise
};
static_assert(sizeof(Header) == 16);

constexpr std::uint32_t kStashFrom = 1025;  // below this, glibc's own per-thread cache serves well
constexpr std::uint32_t kStashBlock = 4096;
constexpr std::size_t kStashSlots = 8;

// Set when the thread's stash has been emptied at the thread's end: a block freed after that (by
// another thread-local object's destructor, say) goes straight back to the system. Trivially
// destructible, so it can be read at any time.
thread_local bool stash_gone = false;

struct Stash {
  std::array<Header*, kStashSlots> blocks{};
  std::size_t count = 0;

  ~Stash() {
    stash_gone = true;
    while (count > 0) std::free(blocks[--count]);
  }
};
thread_local Stash stash;

void* payload(Header* header) { return header + 1; }
Header* header_of(void* payload) { return static_cast<Header*>(payload) - 1; }

void* allocate(int requested) {
  if (requested <= 0) return nullptr;
  const auto size = static_cast<std::uint32_t>(requested);
  Header* header = nullptr;
  if (size >= kStashFrom && size <= kStashBlock) {
    header = !stash_gone && stash.count > 0 ? stash.blocks[--stash.count]
                                            : static_cast<Header*>(std::malloc(sizeof(Header) + kStashBlock));
    if (header == nullptr) return nullptr;
    header->capacity = kStashBlock;
  } else {
    header = static_cast<Header*>(std::malloc(sizeof(Header) + size));
    if (header == nullptr) return nullptr;
    header->capacity = 0;
  }
  header->size = size;
  return payload(header);
}

void release(void* block) {
  if (block == nullptr) return;
  Header* header = header_of(block);
  if (header->capacity == kStashBlock && !stash_gone && stash.count < kStashSlots) {
    stash.blocks[stash.count++] = header;
    return;
  }
  std::free(header);
}

int size_of(void* block) { return block == nullptr ? 0 : static_cast<int>(header_of(block)->size); }

void* reallocate(void* block, int requested) {
  if (block == nullptr) return allocate(requested);
  if (requested <= 0) return nullptr;
  Header* header = header_of(block);
  const auto size = static_cast<std::uint32_t>(requested);
  if (header->capacity == 0 && (size < kStashFrom || size > kStashBlock)) {
    auto* moved = static_cast<Header*>(std::realloc(header, sizeof(Header) + size));
    if (moved == nullptr) return nullptr;
    moved->size = size;
    return payload(moved);
  }
  if (header->capacity != 0 && size <= header->capacity && size >= kStashFrom) {
    header->size = size;
    return block;
  }
  void* fresh = allocate(requested);
  if (fresh == nullptr) return nullptr;
  std::memcpy(fresh, block, std::min(header->size, size));
  release(block);
  return fresh;
}

int round_up(int size) { return (size + 7) & ~7; }
int initialise(void*) { return SQLITE_OK; }
void shut_down(void*) {}

const sqlite3_mem_methods kMethods{allocate, release, reallocate, size_of, round_up, initialise, shut_down, nullptr};

}  // namespace

const sqlite3_mem_methods& stashing_memory_methods() { return kMethods; }

}  // namespace qw::db
