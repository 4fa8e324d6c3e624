// The process-wide reference-slot table. Entry 0 is reserved so that handle 0
// means null. Free entries form a singly linked list through `nextFree`
// (0 ends it); generations run 1 to 255 and an entry that has used them all is
// retired instead of being put back on the free list.
#include "lang/zaEvalSlot.h"

#include "util/error.h"

std::vector<zaSlotEntry> gSlotTable(1, zaSlotEntry{nullptr, SK_FREE, 0, 0});

namespace {
uint32_t gFirstFree = 0;
int gLiveCount = 0;
constexpr uint32_t kMaxIndex = (1u << 24) - 1;
}  // namespace

uint32_t zaSlotNew(uint8_t kind, void *pointer) {
    if (!pointer || kind == SK_FREE) return 0;
    uint32_t index;
    if (gFirstFree) {
        index = gFirstFree;
        gFirstFree = gSlotTable[index].nextFree;
    } else {
        if (gSlotTable.size() > kMaxIndex) {
            static bool reported = false;
            if (!reported) slMessage(0, "error: out of reference handles (%u records live)\n", kMaxIndex);
            reported = true;
            return 0;
        }
        index = static_cast<uint32_t>(gSlotTable.size());
        gSlotTable.push_back(zaSlotEntry{nullptr, SK_FREE, 1, 0});
    }
    zaSlotEntry &entry = gSlotTable[index];
    entry.pointer = pointer;
    entry.kind = kind;
    entry.nextFree = 0;
    gLiveCount++;
    return index << 8 | entry.generation;
}

void zaSlotFree(uint32_t handle) {
    uint32_t index = handle >> 8;
    if (index == 0 || index >= gSlotTable.size()) return;
    zaSlotEntry &entry = gSlotTable[index];
    if (entry.kind == SK_FREE || entry.generation != (handle & 0xff)) return;
    entry.pointer = nullptr;
    entry.kind = SK_FREE;
    gLiveCount--;
    if (entry.generation == 255) return;  // retired: its handles stay stale forever
    entry.generation++;
    entry.nextFree = gFirstFree;
    gFirstFree = index;
}

int zaSlotReplace(uint32_t handle, uint8_t kind, void *pointer) {
    if (!zaSlotGet(handle, kind) || !pointer) return 0;
    gSlotTable[handle >> 8].pointer = pointer;
    return 1;
}

int zaSlotLiveCount() {
    return gLiveCount;
}
