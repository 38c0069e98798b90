#pragma once

#include <cstdint>

// How the process gives memory back after large requests.
namespace qw::util {

// Makes every allocation from 256 KiB on a mapping of its own, returned to the system when freed.
// glibc otherwise raises that threshold (up to 32 MiB) each time such a block is freed, and later
// large blocks (an answer's pieces, a long column value) then come from the per-thread arenas,
// which keep their freed memory: a few large answers left the process hundreds of megabytes larger
// for good. Call once at start, before any thread is made.
void keep_large_blocks_returnable();

// Hands the pages of freed small blocks back to the system, those of every thread's arena (glibc's
// malloc_trim walks them all), and the free top of the calling thread's own arena, which
// malloc_trim trims for the main arena only. Work that makes millions of small blocks on threads of
// its own (a conversion, an export, a restore, a canvas commit, a large read) calls it when they are
// freed: each arena would otherwise keep its peak resident for good. Costs a walk over the free
// blocks, so it follows large work only.
void hand_back_freed_memory();

// Hands freed memory back when it goes, however its scope is left (a result or an exception).
class HandBackOnExit {
 public:
  HandBackOnExit() = default;
  HandBackOnExit(const HandBackOnExit&) = delete;
  HandBackOnExit& operator=(const HandBackOnExit&) = delete;
  ~HandBackOnExit() { hand_back_freed_memory(); }
};

// How many hand-backs this process has made: lets a test see that work handed back, untimed.
std::uint64_t freed_memory_hand_backs();

}  // namespace qw::util
