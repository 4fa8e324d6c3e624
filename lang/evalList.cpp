// Lists: the chain of entries and the position cache. Copies are in
// evalListCopy.cpp, sorting in evalListSort.cpp.
//
// Entries come from slabs of 64 KiB, each aligned to its size and cut into
// blocks of one size class (24 or 40 bytes: an entry holding a number,
// reference, string or matrix box, or one holding any value, a vector too).
// The slab header at the aligned start names the class, so an entry's
// capacity and the free list it goes back to are found by masking its
// address. Slabs are taken from the system sixteen at a time (the pages an
// aligned allocation spends on its own headers are then paid once per
// sixteen slabs) and cut into blocks as entries are made, so memory is
// touched only as lists grow.
// Freed blocks are kept for reuse, one set of free lists per thread; slabs are
// not returned to the system.
#include "lang/evalList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ENTRY_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define ENTRY_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define ENTRY_POISON(block, bytes) ((void)(block), (void)(bytes))
#define ENTRY_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

zaEvalList *zaNewEvalList() {
    auto *list = static_cast<zaEvalList *>(slMalloc(sizeof(zaEvalList)));
    list->retainCount = 1;
    list->indexSize = 16;
    list->indexTop = -1;
    list->index = static_cast<zaEvalListEntry **>(slMalloc(sizeof(zaEvalListEntry *) * 16));
    list->handle = slHandleNew(SK_LIST, list);
    return list;
}

void zaRetainEvalList(zaEvalList *list) {
    if (list) list->retainCount++;
}

void zaUnretainEvalList(zaEvalList *list) {
    if (!list) return;
    list->retainCount--;
    if (list->retainCount <= 0) zaFreeEvalList(list);
}

namespace {
thread_local bool tReleasing = false;
thread_local std::vector<std::pair<void (*)(void *), void *>> tPendingReleases;
}  // namespace

void zaReleaseContainer(void (*release)(void *), void *record) {
    if (tReleasing) {
        tPendingReleases.emplace_back(release, record);
        return;
    }
    tReleasing = true;
    release(record);
    while (!tPendingReleases.empty()) {
        auto [next, pending] = tPendingReleases.back();
        tPendingReleases.pop_back();
        next(pending);
    }
    tReleasing = false;
}

static void releaseList(void *record) {
    auto *list = static_cast<zaEvalList *>(record);
    zaEmptyEvalList(list);
    slHandleFree(list->handle);
    slFree(list->index);
    slFree(list);
}

void zaFreeEvalList(zaEvalList *list) {
    if (!list || list->retainCount > 0) return;
    zaReleaseContainer(releaseList, list);
}

int zaCountEvalList(const zaEvalList *list) {
    return list ? list->count : 0;
}

// Makes the index larger than `slots`: by 128 slots, or by half for a large
// list, so a long run of appends reallocates it a few dozen times rather
// than once per 128 elements.
static void growIndex(zaEvalList *list, int slots) {
    if (slots < list->indexSize) return;
    list->indexSize = slots + std::max(128, slots / 2);
    list->index = static_cast<zaEvalListEntry **>(
        slRealloc(list->index, sizeof(zaEvalListEntry *) * static_cast<size_t>(list->indexSize)));
}

// The index is full: when pops at the front have carried the cache more
// than half the list's length into it, the cache moves back to its start
// instead of the index growing, so a list used as a queue keeps its index
// bounded; otherwise the index grows.
static void makeIndexRoom(zaEvalList *list) {
    if (list->indexTop < 0) {
        list->indexBase = 0;
    } else if (list->indexBase > list->count / 2) {
        std::memmove(list->index, list->index + list->indexBase,
                     sizeof(zaEvalListEntry *) * static_cast<size_t>(list->indexTop + 1));
        list->indexBase = 0;
    }
    growIndex(list, list->indexBase + list->count);
}

// Keeps room in the index for every position: indexBase + count below indexSize.
static inline void reserveIndex(zaEvalList *list) {
    if (list->indexBase + list->count >= list->indexSize) makeIndexRoom(list);
}

void zaCopyEvalOwned(const zaEval *source, zaEval *destination) {
    zaCopyEval(source, destination);
    if (destination->type == AT_STRING && destination->borrowed) {
        const char *text = destination->values.stringValue;
        destination->values.stringValue = text ? slStrdup(text) : nullptr;
        destination->borrowed = 0;
    }
}

// Copies the part of the value union a record of `type` uses, in one of two
// fixed sizes the compiler moves in a few instructions.
static void copyValueBytes(zaEval *destination, const zaEval *source, unsigned char type) {
    if (type == AT_VECTOR)
        std::memcpy(&destination->values, &source->values, sizeof(slVector));
    else
        std::memcpy(&destination->values, &source->values, sizeof(void *));
}

// Bytes of an entry able to hold a value of `type`.
static size_t entryBytesFor(unsigned char type) {
    return offsetof(zaEvalListEntry, value) + offsetof(zaEval, values) + zaEvalValueBytes(type);
}

namespace {
constexpr size_t kSlabBytes = 64 * 1024;
constexpr size_t kSlabHeaderBytes = 64;
constexpr int kEntryClasses = 2;
constexpr size_t kClassBytes[kEntryClasses] = {24, sizeof(zaEvalListEntry)};

static_assert(offsetof(zaEvalListEntry, value) + offsetof(zaEval, values) + sizeof(void *) <= 24);
static_assert(sizeof(zaEvalListEntry) <= 40);

struct EntrySlab {
    int sizeClass;
    EntrySlab *nextSlab;
};

struct FreeBlock {
    FreeBlock *next;
};

// Slabs come from the system this many at a time, and each is given a class
// only when one is needed.
constexpr size_t kSlabsPerGroup = 16;

thread_local FreeBlock *tFreeBlocks[kEntryClasses];
// The blocks of each class's newest slab never handed out: from tFresh up to
// tFreshEnd. A slab is cut into blocks as they are taken, so it holds memory
// only for the entries it has made.
thread_local unsigned char *tFresh[kEntryClasses];
thread_local unsigned char *tFreshEnd[kEntryClasses];
// Slabs taken from the system and not given a class yet.
thread_local unsigned char *tSpareSlabs;
thread_local size_t tSpareSlabCount;
// Every slab made, chained through their headers, so the memory stays
// reachable for leak checkers.
std::mutex gSlabsLock;
EntrySlab *gSlabs = nullptr;

EntrySlab *slabOf(const zaEvalListEntry *entry) {
    return reinterpret_cast<EntrySlab *>(reinterpret_cast<uintptr_t>(entry) & ~(uintptr_t{kSlabBytes} - 1));
}

int classFor(size_t bytes) {
    return bytes <= kClassBytes[0] ? 0 : 1;
}

// Gives `sizeClass` a new slab of fresh blocks. The first slab of a group is
// the group's start, so the chain of slabs keeps the whole group reachable.
__attribute__((noinline)) void addSlab(int sizeClass) {
    if (tSpareSlabCount == 0) {
        tSpareSlabs = static_cast<unsigned char *>(slMallocAligned(kSlabBytes, kSlabBytes * kSlabsPerGroup));
        tSpareSlabCount = kSlabsPerGroup;
    }
    auto *slab = reinterpret_cast<EntrySlab *>(tSpareSlabs);
    tSpareSlabs += kSlabBytes;
    tSpareSlabCount--;
    slab->sizeClass = sizeClass;
    {
        std::lock_guard<std::mutex> hold(gSlabsLock);
        slab->nextSlab = gSlabs;
        gSlabs = slab;
    }
    const size_t bytes = kClassBytes[sizeClass];
    unsigned char *first = reinterpret_cast<unsigned char *>(slab) + kSlabHeaderBytes;
    tFresh[sizeClass] = first;
    tFreshEnd[sizeClass] = first + (kSlabBytes - kSlabHeaderBytes) / bytes * bytes;
    ENTRY_POISON(first, tFreshEnd[sizeClass] - first);
}

// A zero-filled block of class `c`: a freed one, or the next fresh one. The
// class is a constant here, so the block is cut and cleared with a few
// instructions.
template <int c>
inline zaEvalListEntry *allocEntryOf() {
    void *block = tFreeBlocks[c];
    if (block) {
        ENTRY_UNPOISON(block, kClassBytes[c]);
        tFreeBlocks[c] = tFreeBlocks[c]->next;
    } else {
        if (tFresh[c] == tFreshEnd[c]) addSlab(c);
        block = tFresh[c];
        tFresh[c] += kClassBytes[c];
        ENTRY_UNPOISON(block, kClassBytes[c]);
    }
    std::memset(block, 0, kClassBytes[c]);
    return static_cast<zaEvalListEntry *>(block);
}

// A zero-filled entry with room for at least `bytes`.
inline zaEvalListEntry *allocEntry(size_t bytes) {
    return classFor(bytes) == 0 ? allocEntryOf<0>() : allocEntryOf<1>();
}

void freeEntry(zaEvalListEntry *entry) {
    const int c = slabOf(entry)->sizeClass;
    auto *block = reinterpret_cast<FreeBlock *>(entry);
    block->next = tFreeBlocks[c];
    tFreeBlocks[c] = block;
    ENTRY_POISON(block, kClassBytes[c]);
}
}  // namespace

// Fills the cache from indexTop up to `position`, which it does not cover yet.
__attribute__((noinline)) static zaEvalListEntry *extendCache(zaEvalList *list, int position) {
    if (list->indexTop < 0) {
        list->indexBase = 0;
        list->index[0] = list->start;
        list->indexTop = 0;
    }
    zaEvalListEntry **cache = list->index + list->indexBase;
    while (list->indexTop < position) {
        cache[list->indexTop + 1] = cache[list->indexTop]->next;
        list->indexTop++;
    }
    return cache[position];
}

__attribute__((noinline, cold)) static void warnCorruptedIndex() {
    std::fputs("WARNING!  index corrupted\n", stdout);
}

// The entry at `position` through the cache; the next position past the
// cache, as a forward walk asks for, is one step taken here.
static inline zaEvalListEntry *lookup(zaEvalList *list, int position) {
    if (!list || position < 0 || position >= list->count) return nullptr;
    const int top = list->indexTop;
    if (top >= 0) {
        zaEvalListEntry **cache = list->index + list->indexBase;
        if (cache[0] != list->start) warnCorruptedIndex();
        if (position <= top) return cache[position];
        if (position == top + 1) {
            cache[position] = cache[top]->next;
            list->indexTop = position;
            return cache[position];
        }
    }
    return extendCache(list, position);
}

// Whether `entry` has room for `bytes`.
static bool entryHolds(const zaEvalListEntry *entry, size_t bytes) {
    return kClassBytes[slabOf(entry)->sizeClass] >= bytes;
}

static zaEvalListEntry *newEntry(const zaEval *value) {
    zaEvalListEntry *entry = allocEntry(entryBytesFor(value->type));
    zaCopyEvalOwned(value, &entry->value);
    return entry;
}

// Moves the entry at `position` into a new entry with room for a value of
// `bytes`, keeping its place in the chain and the cache; answers the new one.
static zaEvalListEntry *widenEntry(zaEvalList *list, zaEvalListEntry *entry, int position, size_t bytes) {
    zaEvalListEntry *wider = allocEntry(bytes);
    std::memcpy(wider, entry, entryBytesFor(entry->value.type));
    // The caller has just looked `position` up: the cache holds it and the
    // entry before it.
    zaEvalListEntry **cache = list->index + list->indexBase;
    if (position > 0)
        cache[position - 1]->next = wider;
    else
        list->start = wider;
    if (!wider->next) list->end = wider;
    cache[position] = wider;
    freeEntry(entry);
    return wider;
}

static void linkFront(zaEvalList *list, zaEvalListEntry *entry) {
    entry->next = list->start;
    list->start = entry;
    if (!list->end) list->end = entry;
    list->count++;
    if (list->indexTop < 0) {
        reserveIndex(list);
        return;
    }
    if (list->indexBase == 0) {
        // No slot before the cache: shift it up by as many slots as it
        // holds, so as many prepends again find one free.
        const int gap = std::max(16, list->indexTop + 1);
        growIndex(list, gap + list->count);
        std::memmove(list->index + gap, list->index,
                     sizeof(zaEvalListEntry *) * static_cast<size_t>(list->indexTop + 1));
        list->indexBase = gap;
    }
    list->indexBase--;
    list->index[list->indexBase] = entry;
    list->indexTop++;
}

static void linkBack(zaEvalList *list, zaEvalListEntry *entry) {
    if (list->end)
        list->end->next = entry;
    else
        list->start = entry;
    list->end = entry;
    list->count++;
    reserveIndex(list);
}

zaEval *zaEvalListPrepend(zaEvalList *list, const zaEval *value) {
    zaEvalListEntry *entry = newEntry(value);
    linkFront(list, entry);
    return &entry->value;
}

zaEval *zaEvalListAppend(zaEvalList *list, const zaEval *value) {
    zaEvalListEntry *entry = newEntry(value);
    linkBack(list, entry);
    return &entry->value;
}

void zaEvalListInsertTaking(zaEvalList *list, zaEval *value, bool front) {
    zaEvalListEntry *entry;
    if (value->borrowed) {
        entry = newEntry(value);
    } else {
        entry = allocEntry(entryBytesFor(value->type));
        entry->value.type = value->type;
        copyValueBytes(&entry->value, value, value->type);
    }
    zaEvalSetNull(value);
    if (front)
        linkFront(list, entry);
    else
        linkBack(list, entry);
}

// Moves an entry's value into `result` and frees the entry.
static void takeEntry(zaEvalListEntry *entry, zaEval *result) {
    // The entry's value is always owned: handing it over whole is the copy
    // and the release in one.
    result->type = entry->value.type;
    result->borrowed = entry->value.borrowed;
    copyValueBytes(result, &entry->value, entry->value.type);
    freeEntry(entry);
}

int zaEvalListPop(zaEvalList *list, zaEval *result) {
    zaEvalSetNull(result);
    if (!list || !list->end) return -1;
    zaEvalListEntry *entry = list->end;
    if (list->count > 1) {
        list->end = lookup(list, list->count - 2);
        list->end->next = nullptr;
    } else {
        list->start = list->end = nullptr;
    }
    list->count--;
    if (list->indexTop >= list->count) list->indexTop = list->count - 1;
    takeEntry(entry, result);
    return 0;
}

int zaEvalListFrontPop(zaEvalList *list, zaEval *result) {
    zaEvalSetNull(result);
    if (!list || !list->start) return -1;
    zaEvalListEntry *entry = list->start;
    list->start = entry->next;
    if (!list->start) list->end = nullptr;
    list->count--;
    if (list->indexTop >= 0) {
        list->indexBase++;
        list->indexTop--;
    }
    takeEntry(entry, result);
    return 0;
}

void zaEmptyEvalList(zaEvalList *list) {
    zaEvalListEntry *entry = list->start;
    while (entry) {
        zaEvalListEntry *next = entry->next;
        if (zaEvalOwnsSomething(&entry->value)) zaUnretainEval(&entry->value);
        freeEntry(entry);
        entry = next;
    }
    list->start = list->end = nullptr;
    list->count = 0;
    list->indexBase = 0;
    list->indexTop = -1;
}

zaEvalListEntry *zaEvalListIndexLookup(zaEvalList *list, int position) {
    return lookup(list, position);
}

int zaDoEvalListIndex(zaEvalList *list, int position, zaEval *result) {
    zaEvalListEntry *entry = lookup(list, position);
    if (!entry) {
        zaEvalSetNull(result);
        return -1;
    }
    const unsigned char type = entry->value.type;
    if (type == AT_INT || type == AT_DOUBLE) {  // owns nothing: copying is the whole work
        result->type = type;
        result->borrowed = 0;
        std::memcpy(&result->values, &entry->value.values, sizeof(double));
        return 0;
    }
    zaCopyEval(&entry->value, result);
    return 0;
}

int zaDoEvalListIndexPointer(zaEvalList *list, int position, zaEval **addressOut) {
    zaEvalListEntry *entry = lookup(list, position);
    // The caller may store any value through the address: give it a whole record.
    if (entry && !entryHolds(entry, sizeof(zaEvalListEntry)))
        entry = widenEntry(list, entry, position, sizeof(zaEvalListEntry));
    *addressOut = entry ? &entry->value : nullptr;
    return entry ? 0 : -1;
}

int zaDoEvalListIndexAssign(zaEvalList *list, int position, const zaEval *value) {
    if (position < 0 || position == list->count) {
        zaEvalListAppend(list, value);
        return 0;
    }
    zaEvalListEntry *entry = lookup(list, position);
    if (!entry) return -1;
    // Copy first: the value may be the element itself or live inside it.
    zaEval copy;
    zaCopyEvalOwned(value, &copy);
    zaUnretainEval(&entry->value);
    if (!entryHolds(entry, entryBytesFor(copy.type)))
        entry = widenEntry(list, entry, position, entryBytesFor(copy.type));
    std::memcpy(&entry->value, &copy, offsetof(zaEval, values) + zaEvalValueBytes(copy.type));
    return 0;
}
