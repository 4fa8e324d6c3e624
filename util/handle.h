// Generation-checked handles: the one process-wide table through which every
// reference a script can hold names its record.
//
// Instance variables and call frames are plain byte blocks whose layout users
// can see: offsets, class data sizes, frame sizes, the 16384-byte recursion
// budget, binary object files and crossover points all follow from ints,
// strings, objects, pointers, lists, data and hashes taking 4 bytes each and
// doubles, vectors and matrices 8, 24 and 72. Addresses are 8 bytes, so a
// reference cannot sit in its slot directly. Every reference slot, and every
// pointer value, therefore holds a 32-bit handle into one table of entries:
//
//     handle = index << 8 | generation        (0 is the null reference)
//
// An entry records the record's address, its kind (what sort of record it is)
// and its current generation. Freeing an entry bumps its generation, so every
// handle still naming it goes stale; an index whose generation would wrap is
// retired and never reused, so a stale handle can never come to name a
// different live record. Resolving a handle is one indexed load and one
// compare; a handle that is stale, out of range or of another kind resolves
// to null and is reported by its user as a clear error, never followed.
//
// Who owns an entry:
// - instance levels, lists, hashes and data blobs get one entry for their
//   whole life (slHandleNew at creation, slHandleFree with the record) and
//   keep the handle in the record;
// - strings have no record of their own: a string slot owns a private entry
//   that the store code makes and frees;
// - native records a script holds as pointer values (shapes, links, files,
//   ...) get their entry on first use through slHandleOf, which keeps a map
//   from record to handle so that the same record always gives the same
//   handle; the record's own free function calls slHandleForget.
// Raw byte copies of storage (binary object files, crossover) may duplicate or
// invent handles. That can lose a value or make a variable read as stale, but
// it cannot free anything twice or reach freed memory: counts and strings are
// owned by entries, not by the slots that name them.
//
// The table belongs to the main thread (server threads use it only while they
// hold the engine lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The kinds of record a handle can name. in-step-with: gHandleKindNames
enum slHandleKind : uint8_t {
    SK_FREE = 0,
    SK_STRING,
    SK_POINTER,  // a native record of no declared kind (plugins)
    SK_INSTANCE,
    SK_LIST,
    SK_HASH,
    SK_DATA,
    SK_SHAPE,
    SK_LINK,
    SK_JOINT,
    SK_MULTIBODY,
    SK_WORLD_OBJECT,  // an slWorldObject of any type (stationary, terrain, multibody)
    SK_TERRAIN,
    SK_PATCH_GRID,
    SK_PATCH,
    SK_FILE,
    SK_IMAGE,
    SK_SOUND,
    SK_MOVIE,
    SK_GRAPH,
    SK_NEURAL_LAYER,
    SK_VISION,
    SK_MENU_ENTRY,
    SK_SERVER,
    SK_CAMERA,
    SK_WORLD,
    SK_SINEWAVE,  // a sine tone of the sound mixer
    SK_KIND_COUNT,
};

// The name of each kind for messages ("shape", "link", ...), indexed by kind.
// in-step-with: slHandleKind
extern const char *const gHandleKindNames[SK_KIND_COUNT];

// The name of a kind; "unknown" outside the enumeration.
const char *slHandleKindName(unsigned kind);

// One entry in 8 bytes: the record's address in the upper 48 bits (the
// address space of the platforms in use; slHandleNew refuses a record whose
// address does not fit), the kind and the generation in the low 16, so that
// the table of a large population stays small enough for the caches and a
// lookup is one load and one compare. A free entry names no record.
struct slHandleEntry {
    uint64_t word;

    void *record() const { return reinterpret_cast<void *>(static_cast<intptr_t>(word) >> 16); }
    uint8_t kind() const { return static_cast<uint8_t>(word >> 8); }
    uint8_t generation() const { return static_cast<uint8_t>(word); }
};

extern std::vector<slHandleEntry> gHandleTable;

// Records placed by handle. The records of a placed kind (instance levels,
// which are one cache line each) may live in one area reserved for them, each
// in the slot of its own handle's index, so that a record's address follows
// from its handle alone: resolving such a handle loads the entry and the
// record at once instead of one after the other, which in a large population
// are two cache misses in a row. The entry still decides: a handle resolves
// to its slot only while the entry names that slot with the handle's kind and
// generation, so a free slot or a stale handle is never answered. Slots are
// committed as the indices grow, in chunks which beyond the first get huge
// pages where the system offers them (fewer translation misses); a free slot
// is poisoned for AddressSanitizer, so a use of a freed record is still
// caught.
constexpr size_t kPlacedRecordSize = 64;
constexpr bool slKindIsPlaced(uint8_t kind) {
    return kind == SK_INSTANCE;
}
// The area's start; 0 until the first placed record.
extern uintptr_t gPlacedRecords;

// A new entry of a placed kind naming a zero-filled record of
// kPlacedRecordSize bytes in the slot of its index, which goes to *record.
// Answers 0 (and a null record) when the table is exhausted or the area
// cannot be had: the caller then makes its record elsewhere, as any other.
// The index is the one slHandleNew would have given.
uint32_t slHandleNewPlaced(uint8_t kind, void **record);
// Whether a record lives in a slot of the placed area.
bool slIsPlacedRecord(const void *record);
// Gives a placed record's slot back, once its handle has been freed or
// pointed at another record.
void slFreePlacedRecord(void *record);

// A new entry naming `record` as `kind`; 0 when the table is exhausted (the
// caller reports it) or when `record` is null.
uint32_t slHandleNew(uint8_t kind, void *record);

// Frees an entry: its handles go stale. Stale or null handles are ignored.
void slHandleFree(uint32_t handle);

// Replaces the record of a live entry in place (used when a string slot gets
// a new text); answers 0 when the handle is not live of that kind.
int slHandleReplace(uint32_t handle, uint8_t kind, void *record);

// The record a handle names as `T`, or null for 0, stale handles and other
// kinds.
template <class T = void>
inline T *slHandleGet(uint32_t handle, uint8_t kind) {
    uint32_t index = handle >> 8;
    if (index >= gHandleTable.size()) return nullptr;
    const slHandleEntry entry = gHandleTable[index];
    const uint64_t tag = static_cast<uint64_t>(kind) << 8 | (handle & 0xff);
    if (slKindIsPlaced(kind)) {
        // The record's address is known before the entry is loaded; with the
        // branch predicted, the caller's reads of the record go out with it.
        uintptr_t placed = gPlacedRecords + index * kPlacedRecordSize;
        if (entry.word == (static_cast<uint64_t>(placed) << 16 | tag)) return reinterpret_cast<T *>(placed);
    }
    if ((entry.word & 0xffff) != tag) return nullptr;
    return static_cast<T *>(entry.record());
}

// Starts bringing a handle's entry into the caches for a use that is known
// to come soon (a free of it at the next death, say), and its index's placed
// slot, which the next record placed after that free takes; nothing else
// changes.
inline void slHandlePrefetch(uint32_t handle) {
    uint32_t index = handle >> 8;
    if (index >= gHandleTable.size()) return;
    __builtin_prefetch(&gHandleTable[index], 1);
    if (gPlacedRecords)
        __builtin_prefetch(reinterpret_cast<void *>(gPlacedRecords + index * kPlacedRecordSize), 1);
}

// The kind of the live record a handle names; SK_FREE for 0 and stale handles.
inline uint8_t slHandleKindOf(uint32_t handle) {
    uint32_t index = handle >> 8;
    if (index == 0 || index >= gHandleTable.size()) return SK_FREE;
    const slHandleEntry entry = gHandleTable[index];
    return entry.generation() == (handle & 0xff) ? entry.kind() : static_cast<uint8_t>(SK_FREE);
}

// A non-null handle that does not resolve to a live entry of `kind`.
inline bool slHandleIsStale(uint32_t handle, uint8_t kind) {
    return handle != 0 && slHandleGet(handle, kind) == nullptr;
}

// The stable handle of a native record: made on first use, the same while the
// record lives (until slHandleForget); a null record gives 0. A record met
// again under another kind (its address reused by a record whose owner never
// forgot the first) gets a fresh handle, and the old one goes stale.
uint32_t slHandleOf(uint8_t kind, void *record);

// Called by a record's own free function: every handle naming the record goes
// stale. Harmless for a record that never had a handle.
void slHandleForget(const void *record);

// slHandleForget for each of `count` records of `stride` bytes from `first`
// (records kept in an array freed together, such as the patches of a grid).
void slHandleForgetArray(const void *first, size_t count, size_t stride);

// Number of live entries (for tests and leak checks).
int slHandleLiveCount();
