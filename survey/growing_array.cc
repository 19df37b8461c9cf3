// The reallocation behind the survey's growing arrays.
#include "survey/growing_array.h"

namespace {

void* host_realloc(void* block, std::size_t size) { return std::realloc(block, size); }

}  // namespace

void* (*array_reallocator)(void* block, std::size_t size) = host_realloc;
