// The run-time heap: the C library's, with spare memory given back before
// the program is refused any, and the carving of lasting objects out of
// blocks.
#include "base/memory.h"

#include <cstdlib>

namespace {

bool (*memory_giver)() = nullptr;

bool is_memory_given_back() { return memory_giver != nullptr && memory_giver(); }

void* heap_allocate_zeroed(std::size_t size) {
  if (void* zeroes = std::calloc(1, size)) return zeroes;
  if (size == 0 || !is_memory_given_back()) return nullptr;
  return std::calloc(1, size);
}

}  // namespace

void set_memory_giver(bool (*give_back_memory)()) { memory_giver = give_back_memory; }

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
