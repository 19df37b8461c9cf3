// The run-time heap: the C library's, with the host's spare memory given
// back before the program is refused any, and the carving of lasting
// objects out of blocks.
#include "dos/memory.h"

#include <cstdlib>

#include "dos/dos_host.h"

namespace {

bool is_memory_given_back() {
  DosHost* host = installed_dos_host();
  return host != nullptr && host->give_back_memory();
}

void* heap_allocate_zeroed(std::size_t size) {
  if (void* zeroes = std::calloc(1, size)) return zeroes;
  if (size == 0 || !is_memory_given_back()) return nullptr;
  return std::calloc(1, size);
}

}  // namespace

void* heap_reallocate(void* block, std::size_t size) {
  if (void* grown = std::realloc(block, size)) return grown;
  if (size == 0 || !is_memory_given_back()) return nullptr;
  return std::realloc(block, size);
}

void* carve_lasting(LastingBlocks* blocks, std::size_t size) {
  if (size > blocks->block_bytes) return heap_allocate_zeroed(size);
  if (size > blocks->rest_bytes) {
    auto* block = static_cast<char*>(heap_allocate_zeroed(blocks->block_bytes));
    if (block == nullptr) return nullptr;
    blocks->rest = block;
    blocks->rest_bytes = blocks->block_bytes;
  }
  void* object = blocks->rest;
  blocks->rest += size;
  blocks->rest_bytes -= size;
  return object;
}

HeapStatus walk_heap() { return HEAP_OK; }
