// The general calls that a test can make fail or watch, in one table:
// memory refused, and the syncs and renames of the files written.
#pragma once

#include <cstddef>

#include "base/memory.h"

struct BaseCalls {
  // Grows block to size bytes in heap, like realloc (a new block when block
  // is null); null when the memory is refused, with block as it was. Blocks
  // are released with std::free. Every growing array grows here, and every
  // block the host layer holds but its slabs comes from here. By default
  // heap_reallocate for the program's heap, the C library's realloc for the
  // host's.
  void* (*reallocate)(void* block, std::size_t size, Heap heap);

  // size zero bytes carved out of blocks, for objects that last the run (the
  // survey's records); null when refused. By default carve_lasting.
  void* (*allocate_lasting)(LastingBlocks* blocks, std::size_t size);

  // Flushes a file, or a directory, to disk: a file before it is renamed into
  // place, its directory after; by default fsync.
  int (*fsync)(int handle);

  // Renames a new file of the user's over the old one; by default rename.
  int (*rename)(const char* from, const char* to);
};

// The table every call above goes through.
extern BaseCalls base_calls;
