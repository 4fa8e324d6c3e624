// Heap allocation for the whole system. slMalloc hands out zero-filled blocks,
// so records made from it need only their non-zero fields set; every block goes
// back through slFree. Exhausting the heap ends the process with a message:
// callers never see a null block. The allocation counter reported by
// slMemoryReport is kept for its report line and is never increased.
#pragma once

#include <cstddef>
#include <cstdint>

void *slMalloc(size_t size);
void *slRealloc(void *pointer, size_t size);
// A block aligned to `alignment` (a power of two dividing `size`), not
// zero-filled, released with slFree.
void *slMallocAligned(size_t alignment, size_t size);
void slFree(void *pointer);

// Whether the calling thread's C stack has less room left than one more level
// of evaluation may take (the deepest expression nesting the grammar allows
// included). Recursive evaluation refuses to go deeper once it answers true,
// so unbounded recursion ends with an error instead of a crash. Inline: every
// call of the evaluator asks.
//
// slStackLimit is the lowest address the calling thread's stack may use before
// the reserve, 0 until slFindStackLimit has learnt it (1 when the stack's
// extent cannot be learnt, so that the check never fires).
extern constinit thread_local uintptr_t slStackLimit;
uintptr_t slFindStackLimit();
// The calling thread's stack: its lowest usable address and its size, false
// when the system cannot tell.
bool slThreadStack(uintptr_t *low, size_t *size);
inline bool slStackNearlyFull() {
    uintptr_t limit = slStackLimit;
    if (__builtin_expect(limit == 0, 0)) limit = slFindStackLimit();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit;
}

int slMemoryAllocated();
void slMemoryReport();
