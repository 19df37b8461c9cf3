// The run-time heap: the program's, where the host gives back the memory it
// holds and can do without before a request is refused, and the host
// layer's own; memory carved for objects that last the run; the heap check.
#pragma once

#include <cstddef>

// The heaps memory is asked of. The program's own thread asks the
// program's heap. The host layer asks its own, from any of its threads; a
// refusal there is final, since the host is what would give memory back.
enum class Heap { kProgram, kHost };

// Like realloc: block grown or cut to size bytes (a new block when block is
// null). When the memory is refused, the installed host is asked to give
// back what it holds and can do without (what it read ahead), and the
// request is made once more. Null when it is refused all the same, with
// block as it was. Blocks are released with std::free.
void* heap_reallocate(void* block, std::size_t size);

// Blocks carved into objects that live as long as the run and are never
// freed, so that none needs a heap chunk, and its header, of its own. Each
// kind of object is carved out of blocks of its own.
struct LastingBlocks {
  std::size_t block_bytes;  // a whole multiple of the size of the objects carved
  char* rest = nullptr;     // of the block being carved
  std::size_t rest_bytes = 0;
};

// size zero bytes carved out of blocks (an object larger than a block gets
// a block of its own), which are asked for as heap_reallocate asks; null
// when refused.
void* carve_lasting(LastingBlocks* blocks, std::size_t size);

// Whether a block of bytes fills its chunk of the C library's heap: a
// header of a word, chunk sizes in steps of two words. Such a block wastes
// nothing.
constexpr bool fills_heap_chunk(std::size_t bytes) {
  return (bytes + sizeof(std::size_t)) % (2 * sizeof(std::size_t)) == 0;
}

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
