#pragma once

// How the process gives memory back after large requests.
namespace qw::main {

// Makes every allocation from 256 KiB on a mapping of its own, returned to the system when freed.
// glibc otherwise raises that threshold (up to 32 MiB) each time such a block is freed, and later
// large blocks (an answer's pieces, a long column value) then come from the per-thread arenas,
// which keep their freed memory: a few large answers left the process hundreds of megabytes larger
// for good. Call once at start, before any thread is made.
void keep_large_blocks_returnable();

}  // namespace qw::main
