// Where the host layer's memory comes from, unless a test says otherwise.
#include "dos/host/host_buffer.h"

#include <cstdlib>

void* (*host_reallocate)(void* block, std::size_t size) = std::realloc;
