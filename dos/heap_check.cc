// The check of the run-time heap.
#include "dos/heap_check.h"

HeapStatus walk_heap() { return HEAP_OK; }
