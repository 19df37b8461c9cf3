// The table of the general calls, as the program makes them unless a test
// says otherwise.
#include "base/base_calls.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* reallocate_in(void* block, std::size_t size, Heap heap) {
  return heap == Heap::kProgram ? heap_reallocate(block, size) : std::realloc(block, size);
}

}  // namespace

constinit BaseCalls base_calls = {
    .reallocate = reallocate_in,
    .allocate_lasting = carve_lasting,
    .fsync = ::fsync,
    .rename = ::rename,
};
