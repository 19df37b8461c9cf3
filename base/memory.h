// The run-time heap: the program's, where what holds memory it can do
// without gives it back before a request is refused, and the host layer's
// own; memory carved for objects that last the run.
#pragma once

#include <cstddef>

// The heaps memory is asked of. The program's own thread asks the
// program's heap. The host layer asks its own, from any of its threads; a
// refusal there is final, since the host is what would give memory back.
enum class Heap { kProgram, kHost };

// Like realloc: block grown or cut to size bytes (a new block when block is
// null). When the memory is refused, the memory giver is asked to give back
// what it holds and can do without, and the request is made once more. Null
// when it is refused all the same, with block as it was. Blocks are
// released with std::free.
void* heap_reallocate(void* block, std::size_t size);

// What heap_reallocate asks, on the program's own thread, to give back
// memory it holds and can do without, saying whether it had any: the
// directory search's host, which reads ahead. None by default.
void set_memory_giver(bool (*give_back_memory)());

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
