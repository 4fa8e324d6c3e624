#include "util/memory.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/error.h"

namespace {
int gMallocBytes = 0;

[[noreturn]] void outOfMemory(size_t size) {
    // Written directly: formatting a message would itself need the heap.
    std::fprintf(stderr, "Fatal error: out of memory allocating %zu bytes\n", size);
    std::fflush(stderr);
    std::abort();
}
// Room kept free below the deepest evaluation level: one level may nest
// expressions to the grammar's limit before the next check. Sanitizer builds
// use several times the stack per C frame.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ORVEX_ASAN)
constexpr uintptr_t kStackReserve = 3u << 20;
#else
constexpr uintptr_t kStackReserve = 1u << 20;
#endif

}  // namespace

constinit thread_local uintptr_t slStackLimit = 0;

uintptr_t slFindStackLimit() {
    slStackLimit = [] {
        pthread_attr_t attributes;
        void *low = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return uintptr_t{1};
        int found = pthread_attr_getstack(&attributes, &low, &size);
        pthread_attr_destroy(&attributes);
        if (found != 0 || !low) return uintptr_t{1};
        // A small stack keeps at least a quarter of itself usable.
        uintptr_t reserve = std::min<uintptr_t>(kStackReserve, size / 4 * 3);
        return reinterpret_cast<uintptr_t>(low) + reserve;
    }();
    return slStackLimit;
}

// Small blocks are taken with malloc and cleared here: glibc's calloc passes
// by the per-thread cache of freed blocks, so a record freed and another made
// (an instance dying and one being born) would go through the general bins,
// whose coalescing reads the freed block's neighbours, instead of reusing the
// block just freed, which is still in the caches. Larger blocks keep calloc,
// which need not clear pages fresh from the system.
constexpr size_t kClearedByHand = 1024;

void *slMalloc(size_t size) {
    if (size == 0) size = 1;
    void *block;
    if (size <= kClearedByHand) {
        block = std::malloc(size);
        // Hidden from the optimiser, which would fold malloc and memset back
        // into calloc.
        asm volatile("" : "+r"(block));
        if (block) std::memset(block, 0, size);
    } else {
        block = std::calloc(1, size);
    }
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
    slMessage(MSG_ALWAYS, "%d bytes allocated\n", gMallocBytes);
}
