// The program's operator new: what the C++ library allocates (strings,
// vectors) comes from the run-time heap, and memory refused there ends the
// run with the program's own message, its cleanup and its status, where the
// library's would abort on an exception the program never catches.
// Linked in place of the library's, unless a sanitizer brings its own.
#include <cstdlib>
#include <new>

#include "base/memory.h"
#include "base/process.h"

namespace {

void* allocate_or_end(std::size_t size) {
  // Every object has an address of its own, the empty ones too.
  if (void* block = heap_reallocate(nullptr, size > 0 ? size : 1)) return block;
  fail_for_memory();
}

}  // namespace

void* operator new(std::size_t size) { return allocate_or_end(size); }
void* operator new[](std::size_t size) { return allocate_or_end(size); }

// The few places that can do without the memory ask for it so, and take a
// null as the answer; these never end the run.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size > 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size > 0 ? size : 1);
}
