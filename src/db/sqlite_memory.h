#pragma once

struct sqlite3_mem_methods;

namespace qw::db {

// SQLite's allocator for this process: the system allocator, except that blocks of 1 to 4 KiB
// come from a small stash on the thread that asks. glibc's per-thread cache only holds blocks up
// to about 1 KiB; a larger one goes through the arena, which first merges its fast bins, and every
// statement prepared allocates one of that size (its virtual machine), prepared anew for each call.
// Blocks freed on another thread join that thread's stash, so the stash is only a cache; what
// does not fit goes back to the system.
const sqlite3_mem_methods& stashing_memory_methods();

}  // namespace qw::db
