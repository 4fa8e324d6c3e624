// Variable storage and its 4-byte reference slots.
//
// Instance variables and call frames are plain byte blocks whose layout users
// can see: offsets, class data sizes, frame sizes, the 16384-byte recursion
// budget, binary object files and crossover points all follow from ints,
// strings, objects, pointers, lists, data and hashes taking 4 bytes each and
// doubles, vectors and matrices 8, 24 and 72. Pointers here are 8 bytes, so a
// reference cannot sit in its slot directly. Every reference slot therefore
// holds a 32-bit handle into one process-wide table of entries:
//
//     handle = index << 8 | generation        (0 is the null reference)
//
// An entry records the pointer, the kind of record it names and its current
// generation. Freeing an entry bumps its generation, so every handle still
// naming it goes stale; an index whose generation would wrap is retired and
// never reused, so a stale handle can never come to name a different live
// record. Resolving a handle is one indexed load and two byte compares; a
// handle that is stale, out of range or of another kind resolves to null and
// is reported by the variable code as a clear error, never followed.
//
// Who owns an entry:
// - instance levels, lists, hashes and data blobs get one entry for their
//   whole life, made at creation and freed with the record; an object slot
//   simply holds the level's handle (objects are not counted), a list, hash or
//   data slot holds the container's handle plus one count of it;
// - strings and opaque pointers have no record of their own: a string or
//   pointer slot owns a private entry that the store code makes and frees.
// Raw byte copies of storage (binary object files, crossover) may duplicate or
// invent handles. That can lose a value or make a variable read as stale, but
// it cannot free anything twice or reach freed memory: counts and strings are
// owned by entries, not by the slots that name them.
#pragma once

#include <cstdint>
#include <vector>

enum : uint8_t {
    SK_FREE = 0,
    SK_STRING = 1,
    SK_POINTER = 2,
    SK_INSTANCE = 3,
    SK_LIST = 4,
    SK_HASH = 5,
    SK_DATA = 6,
};

struct zaSlotEntry {
    void *pointer;
    uint8_t kind;
    uint8_t generation;
    uint32_t nextFree;
};

extern std::vector<zaSlotEntry> gSlotTable;

// A new entry naming `pointer` as `kind`; 0 when the table is exhausted (the
// caller reports it) or when `pointer` is null.
uint32_t zaSlotNew(uint8_t kind, void *pointer);

// Frees an entry: its handles go stale. Stale or null handles are ignored.
void zaSlotFree(uint32_t handle);

// Replaces the pointer of a live entry in place (used when a string slot gets
// a new text); answers 0 when the handle is not live of that kind.
int zaSlotReplace(uint32_t handle, uint8_t kind, void *pointer);

// The pointer a handle names, or null for 0, stale handles and other kinds.
inline void *zaSlotGet(uint32_t handle, uint8_t kind) {
    uint32_t index = handle >> 8;
    if (index >= gSlotTable.size()) return nullptr;
    const zaSlotEntry &entry = gSlotTable[index];
    if (entry.kind != kind || entry.generation != (handle & 0xff)) return nullptr;
    return entry.pointer;
}

// A non-null handle that does not resolve to a live entry of `kind`.
inline bool zaSlotIsStale(uint32_t handle, uint8_t kind) {
    return handle != 0 && zaSlotGet(handle, kind) == nullptr;
}

// Number of live entries (for tests and leak checks).
int zaSlotLiveCount();
