// The run-time heap of the program's own thread: before a request is
// refused, the host gives back the memory it holds and can do without.
#pragma once

#include <cstddef>

// Like realloc: block grown or cut to size bytes (a new block when block is
// null). When the memory is refused, the installed host is asked to give
// back what it holds and can do without (what it read ahead), and the
// request is made once more. Null when it is refused all the same, with
// block as it was. Blocks are released with std::free.
void* heap_reallocate(void* block, std::size_t size);

// size zero bytes, asked for in the same way; null when refused.
void* heap_allocate_zeroed(std::size_t size);
