// The check of the run-time heap, as the DOS C library made it after every
// record of the survey.
#pragma once

// What the check of the run-time heap finds, as DOS's C library reports it.
enum HeapStatus {
  HEAP_EMPTY = -1,
  HEAP_OK = -2,
  HEAP_BAD_BEGIN = -3,
  HEAP_BAD_NODE = -4,
  HEAP_END = -5,
  HEAP_BAD_POINTER = -6,
};

// Walks the run-time heap to check it. The host's allocator keeps no heap a
// program can walk, so it finds nothing wrong: HEAP_OK. The old walk also
// cleared every free block, which no record needs, as each is zero-filled
// at birth.
HeapStatus walk_heap();
