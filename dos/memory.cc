// The run-time heap: the C library's, with the host's spare memory given
// back before the program is refused any.
#include "dos/memory.h"

#include <cstdlib>

#include "dos/dos_host.h"

namespace {

bool is_memory_given_back() {
  DosHost* host = installed_dos_host();
  return host != nullptr && host->give_back_memory();
}

}  // namespace

void* heap_reallocate(void* block, std::size_t size) {
  if (void* grown = std::realloc(block, size)) return grown;
  if (size == 0 || !is_memory_given_back()) return nullptr;
  return std::realloc(block, size);
}

void* heap_allocate_zeroed(std::size_t size) {
  if (void* zeroes = std::calloc(1, size)) return zeroes;
  if (size == 0 || !is_memory_given_back()) return nullptr;
  return std::calloc(1, size);
}
