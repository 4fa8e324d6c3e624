#include "util/memory.h"

#include <cstdio>
#include <cstdlib>

#include "util/error.h"

namespace {
int gMallocBytes = 0;

[[noreturn]] void outOfMemory(size_t size) {
    // Written directly: formatting a message would itself need the heap.
    std::fprintf(stderr, "Fatal error: out of memory allocating %zu bytes\n", size);
    std::fflush(stderr);
    std::abort();
}
}  // namespace

void *slMalloc(size_t size) {
    void *block = std::calloc(1, size ? size : 1);
    if (!block) outOfMemory(size);
    return block;
}

void *slRealloc(void *pointer, size_t size) {
    void *block = std::realloc(pointer, size ? size : 1);
    if (!block) outOfMemory(size);
    return block;
}

void *slMallocAligned(size_t alignment, size_t size) {
    void *block = std::aligned_alloc(alignment, size);
    if (!block) outOfMemory(size);
    return block;
}

void slFree(void *pointer) {
    std::free(pointer);
}

int slMemoryAllocated() {
    return gMallocBytes;
}

void slMemoryReport() {
    slMessage(0, "%d bytes allocated\n", gMallocBytes);
}
