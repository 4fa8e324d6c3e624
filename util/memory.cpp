#include "util/memory.h"

#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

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

namespace {
// The main thread's stack, without the walk of /proc/self/maps that
// pthread_getattr_np makes for it. The kernel writes the program's file name
// (AT_EXECFN) at the very top of the initial stack, so the page holding the
// name's end is the last page of the stack's mapping; the stack may grow down
// from there by as much as the RLIMIT_STACK soft limit. An unlimited stack,
// any other thread, or a frame found outside that extent is left to the
// general way.
bool mainThreadStack(uintptr_t *low, size_t *size) {
    if (gettid() != getpid()) return false;
    const auto *name = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    struct rlimit limit;
    if (!name || getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t top = (reinterpret_cast<uintptr_t>(name + std::strlen(name)) | (page - 1)) + 1;
    // Rounded as the kernel grows the stack, by whole pages within the limit.
    const uintptr_t extent = static_cast<uintptr_t>(limit.rlim_cur) & ~(page - 1);
    const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (extent == 0 || extent >= top || frame >= top || frame < top - extent) return false;
    *low = top - extent;
    *size = extent;
    return true;
}
}  // namespace

bool slThreadStack(uintptr_t *low, size_t *size) {
    if (mainThreadStack(low, size)) return true;
    pthread_attr_t attributes;
    void *start = nullptr;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return false;
    int found = pthread_attr_getstack(&attributes, &start, size);
    pthread_attr_destroy(&attributes);
    if (found != 0 || !start) return false;
    *low = reinterpret_cast<uintptr_t>(start);
    return true;
}

uintptr_t slFindStackLimit() {
    slStackLimit = [] {
        uintptr_t low = 0;
        size_t size = 0;
        if (!slThreadStack(&low, &size)) return uintptr_t{1};
        // A small stack keeps at least a quarter of itself usable.
        uintptr_t reserve = std::min<uintptr_t>(kStackReserve, size / 4 * 3);
        return low + reserve;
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
