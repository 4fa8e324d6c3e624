// The process-wide handle table. Entry 0 is reserved so that handle 0 means
// null. The indices of free entries wait on a stack, the most recently freed
// on top (its entry is the one most likely still in the caches); generations
// run 1 to 255 and an entry that has used them all is retired instead of
// being put back.
#include "util/handle.h"

#include <sanitizer/asan_interface.h>  // its poisoning macros do nothing without the sanitizer
#include <sys/mman.h>

#include <cstring>
#include <unordered_map>

#include "util/error.h"

std::vector<slHandleEntry> gHandleTable(1, slHandleEntry{0});
uintptr_t gPlacedRecords = 0;

// in-step-with: slHandleKind
const char *const gHandleKindNames[SK_KIND_COUNT] = {
    "free",  "string",    "pointer",      "object",  "list",       "hash",   "data",   "shape", "link",
    "joint", "multibody", "world object", "terrain", "patch grid", "patch",  "file",   "image", "sound",
    "movie", "graph",     "neural layer", "vision",  "menu entry", "server", "camera", "world", "sine wave",
};

namespace {
std::vector<uint32_t> gFreeIndices;
int gLiveCount = 0;
constexpr uint32_t kMaxIndex = (1u << 24) - 1;

uint64_t packEntry(void *record, uint8_t kind, uint8_t generation) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) << 16 |
           static_cast<uint64_t>(kind) << 8 | generation;
}

// Whether an address survives the trip through an entry's 48 bits.
bool fitsAnEntry(void *record) {
    return slHandleEntry{packEntry(record, 0, 0)}.record() == record;
}

// The placed area: a slot for every index the table can have, reserved
// without memory and committed a chunk at a time.
constexpr size_t kPlacedChunkSize = size_t{2} << 20;  // a huge page
constexpr size_t kPlacedAreaSize = (size_t{kMaxIndex} + 1) * kPlacedRecordSize;
static_assert(kPlacedAreaSize % kPlacedChunkSize == 0);
size_t gPlacedCommitted = 0;  // bytes from the start
bool gPlacedUnavailable = false;

// Commits the area up to `end` bytes, reserving it first: whether it could.
[[gnu::noinline]] bool commitPlacedSlots(size_t end) {
    if (gPlacedUnavailable) return false;
    if (!gPlacedRecords) {
        // One chunk more than the area, so that the area can start on a
        // chunk boundary (huge pages need one).
        void *reserved = mmap(nullptr, kPlacedAreaSize + kPlacedChunkSize, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (reserved == MAP_FAILED) {
            gPlacedUnavailable = true;
            return false;
        }
        auto start = reinterpret_cast<uintptr_t>(reserved);
        gPlacedRecords = (start + kPlacedChunkSize - 1) & ~(kPlacedChunkSize - 1);
    }
    while (gPlacedCommitted < end) {
        auto *chunk = reinterpret_cast<void *>(gPlacedRecords + gPlacedCommitted);
        if (mprotect(chunk, kPlacedChunkSize, PROT_READ | PROT_WRITE) != 0) {
            gPlacedUnavailable = true;
            return false;
        }
        // The first chunk keeps small pages: a small program places few
        // records and should not pay for a huge page.
        if (gPlacedCommitted > 0) madvise(chunk, kPlacedChunkSize, MADV_HUGEPAGE);
        ASAN_POISON_MEMORY_REGION(chunk, kPlacedChunkSize);
        gPlacedCommitted += kPlacedChunkSize;
    }
    return true;
}

// Whether the slot of `index` is committed, committing as needed.
bool placedSlotReady(uint32_t index) {
    if (index > kMaxIndex) return false;
    size_t end = (static_cast<size_t>(index) + 1) * kPlacedRecordSize;
    return end <= gPlacedCommitted || commitPlacedSlots(end);
}

// The index the next new entry takes, and taking it.
uint32_t nextIndex() {
    return gFreeIndices.empty() ? static_cast<uint32_t>(gHandleTable.size()) : gFreeIndices.back();
}

// The handles slHandleOf gave out, by record.
std::unordered_map<const void *, uint32_t> &recordHandles() {
    static auto *map = new std::unordered_map<const void *, uint32_t>();  // outlives every free at exit
    return *map;
}
}  // namespace

const char *slHandleKindName(unsigned kind) {
    return kind < SK_KIND_COUNT ? gHandleKindNames[kind] : "unknown";
}

uint32_t slHandleNewPlaced(uint8_t kind, void **record) {
    *record = nullptr;
    uint32_t index = nextIndex();
    if (!slKindIsPlaced(kind) || !placedSlotReady(index)) return 0;
    auto *slot = reinterpret_cast<void *>(gPlacedRecords + index * kPlacedRecordSize);
    uint32_t handle = slHandleNew(kind, slot);
    if (!handle) return 0;
    ASAN_UNPOISON_MEMORY_REGION(slot, kPlacedRecordSize);
    std::memset(slot, 0, kPlacedRecordSize);
    *record = slot;
    return handle;
}

bool slIsPlacedRecord(const void *record) {
    auto address = reinterpret_cast<uintptr_t>(record);
    return gPlacedRecords && address >= gPlacedRecords && address < gPlacedRecords + gPlacedCommitted;
}

void slFreePlacedRecord(void *record) {
    ASAN_POISON_MEMORY_REGION(record, kPlacedRecordSize);
}

uint32_t slHandleNew(uint8_t kind, void *record) {
    if (!record || kind == SK_FREE) return 0;
    if (!fitsAnEntry(record)) {
        slMessage(MSG_ALWAYS, "error: record address %p is outside the reference handles' range\n", record);
        return 0;
    }
    uint32_t index;
    if (!gFreeIndices.empty()) {
        index = gFreeIndices.back();
        gFreeIndices.pop_back();
    } else {
        if (gHandleTable.size() > kMaxIndex) {
            static bool reported = false;
            if (!reported)
                slMessage(MSG_ALWAYS, "error: out of reference handles (%u records live)\n", kMaxIndex);
            reported = true;
            return 0;
        }
        index = static_cast<uint32_t>(gHandleTable.size());
        gHandleTable.push_back(slHandleEntry{packEntry(nullptr, SK_FREE, 1)});
    }
    slHandleEntry &entry = gHandleTable[index];
    uint8_t generation = entry.generation();
    entry.word = packEntry(record, kind, generation);
    gLiveCount++;
    return index << 8 | generation;
}

void slHandleFree(uint32_t handle) {
    uint32_t index = handle >> 8;
    if (index == 0 || index >= gHandleTable.size()) return;
    slHandleEntry &entry = gHandleTable[index];
    if (entry.kind() == SK_FREE || entry.generation() != (handle & 0xff)) return;
    gLiveCount--;
    uint8_t generation = entry.generation();
    if (generation == 255) {  // retired: its handles stay stale forever
        entry.word = packEntry(nullptr, SK_FREE, generation);
        return;
    }
    entry.word = packEntry(nullptr, SK_FREE, static_cast<uint8_t>(generation + 1));
    gFreeIndices.push_back(index);
}

int slHandleReplace(uint32_t handle, uint8_t kind, void *record) {
    if (!slHandleGet(handle, kind) || !record || !fitsAnEntry(record)) return 0;
    gHandleTable[handle >> 8].word = packEntry(record, kind, static_cast<uint8_t>(handle & 0xff));
    return 1;
}

uint32_t slHandleOf(uint8_t kind, void *record) {
    if (!record || kind == SK_FREE) return 0;
    auto &map = recordHandles();
    auto [place, added] = map.try_emplace(record, 0);
    if (!added) {
        if (slHandleGet(place->second, kind) == record) return place->second;
        slHandleFree(place->second);
    }
    uint32_t handle = slHandleNew(kind, record);
    if (!handle) {
        map.erase(place);
        return 0;
    }
    place->second = handle;
    return handle;
}

void slHandleForget(const void *record) {
    auto &map = recordHandles();
    if (map.empty() || !record) return;
    auto place = map.find(record);
    if (place == map.end()) return;
    slHandleFree(place->second);
    map.erase(place);
}

void slHandleForgetArray(const void *first, size_t count, size_t stride) {
    auto &map = recordHandles();
    if (map.empty() || !count) return;
    const auto *bytes = static_cast<const unsigned char *>(first);
    if (count <= map.size()) {
        for (size_t i = 0; i < count; i++) slHandleForget(bytes + i * stride);
        return;
    }
    // Fewer handles than records: walk the handles instead.
    auto begin = reinterpret_cast<uintptr_t>(bytes), end = begin + count * stride;
    for (auto place = map.begin(); place != map.end();) {
        auto address = reinterpret_cast<uintptr_t>(place->first);
        if (address >= begin && address < end && (address - begin) % stride == 0) {
            slHandleFree(place->second);
            place = map.erase(place);
        } else {
            ++place;
        }
    }
}

int slHandleLiveCount() {
    return gLiveCount;
}
