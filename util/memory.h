// Heap allocation for the whole system. slMalloc hands out zero-filled blocks,
// so records made from it need only their non-zero fields set; every block goes
// back through slFree. Exhausting the heap ends the process with a message:
// callers never see a null block. The allocation counter reported by
// slMemoryReport is kept for its report line and is never increased.
#pragma once

#include <cstddef>

void *slMalloc(size_t size);
void *slRealloc(void *pointer, size_t size);
// A block aligned to `alignment` (a power of two dividing `size`), not
// zero-filled, released with slFree.
void *slMallocAligned(size_t alignment, size_t size);
void slFree(void *pointer);

// Whether the calling thread's C stack has less room left than one more level
// of evaluation may take (the deepest expression nesting the grammar allows
// included). Recursive evaluation refuses to go deeper once it answers true,
// so unbounded recursion ends with an error instead of a crash.
bool slStackNearlyFull();

int slMemoryAllocated();
void slMemoryReport();
