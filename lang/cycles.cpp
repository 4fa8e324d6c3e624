/*
 * Finds unreachable lists and hashes by trial counting and frees them without any one pass
 * touching freed memory. A snapshot of the handle table gives the containers and an index from
 * record to position, and each container's contents are then walked to count inner references.
 * Containers whose retain count exceeds that number seed a worklist that marks all they reach.
 * What stays unmarked is retained, emptied and released in three separate passes.
 */
#include "lang/cycles.h"

#include <unordered_map>
#include <vector>

#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "util/handle.h"

namespace {
struct Container {
    void *record;
    bool isHash;
    int inner = 0;  // references held by other containers
    bool live = false;
};

// Visits once per reference, not once per distinct child: a list holding the same hash twice adds
// 2 to its count, matching the two retains. Hash keys are offered too, since a missed reference
// would make a garbage container look held from outside.
template <typename Visit>
void forEachChild(const Container &container, Visit visit) {
    auto offer = [&](const zaEval &value) {
        if (value.type == AT_LIST && value.values.listValue)
            visit(static_cast<void *>(value.values.listValue));
        if (value.type == AT_HASH && value.values.hashValue)
            visit(static_cast<void *>(value.values.hashValue));
    };
    if (!container.isHash) {
        for (zaEvalListEntry *entry = static_cast<zaEvalList *>(container.record)->start; entry;
             entry = entry->next)
            offer(entry->value);
        return;
    }
    auto *hash = static_cast<zaEvalHash *>(container.record);
    for (uint32_t i = 0; i < hash->count; i++) {
        const zaEvalHashEntry *entry = zaEvalHashEntryAt(hash, i);
        offer(entry->key);
        offer(entry->value);
    }
}

int retainCount(const Container &container) {
    return container.isHash ? static_cast<zaEvalHash *>(container.record)->retainCount
                            : static_cast<zaEvalList *>(container.record)->retainCount;
}
}  // namespace

void zaReclaimContainerCycles() {
    std::vector<Container> containers;
    std::unordered_map<void *, size_t> byRecord;
    for (const slHandleEntry &entry : gHandleTable) {
        if (entry.kind() != SK_LIST && entry.kind() != SK_HASH) continue;
        // The size before the push is the position the new element gets. Positions stay valid
        // while the vector grows, which pointers into it would not.
        byRecord.emplace(entry.record(), containers.size());
        containers.push_back({entry.record(), entry.kind() == SK_HASH});
    }
    for (const Container &container : containers)
        forEachChild(container, [&](void *child) {
            auto found = byRecord.find(child);
            if (found != byRecord.end()) containers[found->second].inner++;
        });
    // Everything reachable from a container held from outside is live.
    std::vector<size_t> stack;
    // Lists A and B that hold only each other have retain count 1 and inner 1, so neither is a
    // root. If a variable also holds A, its count is 2 against 1: A is a root and B is marked
    // through it.
    for (size_t i = 0; i < containers.size(); i++)
        if (retainCount(containers[i]) > containers[i].inner) {
            containers[i].live = true;
            stack.push_back(i);
        }
    while (!stack.empty()) {
        size_t i = stack.back();
        stack.pop_back();
        forEachChild(containers[i], [&](void *child) {
            auto found = byRecord.find(child);
            // Marking before pushing puts each container on the stack at most once, so the walk
            // ends even on cycles.
            if (found == byRecord.end() || containers[found->second].live) return;
            containers[found->second].live = true;
            stack.push_back(found->second);
        });
    }
    // Hold every garbage container once, empty them all (their references to
    // each other go, none reaching zero), then let go: each is freed empty.
    std::vector<Container> garbage;
    for (const Container &container : containers)
        if (!container.live) garbage.push_back(container);
    for (const Container &container : garbage) {
        if (container.isHash)
            zaRetainEvalHash(static_cast<zaEvalHash *>(container.record));
        else
            zaRetainEvalList(static_cast<zaEvalList *>(container.record));
    }
    // With A and B holding each other, the extra hold makes both counts 2 and emptying them brings
    // both to 1. Without it, emptying A would free B while this vector still points at it.
    for (const Container &container : garbage) {
        if (container.isHash)
            zaEmptyEvalHash(static_cast<zaEvalHash *>(container.record));
        else
            zaEmptyEvalList(static_cast<zaEvalList *>(container.record));
    }
    for (const Container &container : garbage) {
        if (container.isHash)
            zaUnretainEvalHash(static_cast<zaEvalHash *>(container.record));
        else
            zaUnretainEvalList(static_cast<zaEvalList *>(container.record));
    }
}
