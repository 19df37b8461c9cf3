// The reallocation behind the survey's growing arrays.
#include "survey/growing_array.h"

#include "dos/memory.h"

void* (*array_reallocator)(void* block, std::size_t size) = heap_reallocate;
