// Menu entries of instances (see menu.h).
#include "lang/menu.h"

#include "lang/object.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

namespace {
constexpr int kFirstMenuCapacity = 8;
}

oxMenuEntry *oxAddMenuItem(zaInstance *instance, const char *methodName, const char *title) {
    if (!instance) return nullptr;
    if (!methodName) methodName = "";
    if (!title) title = "";
    // The lookup comes before zaRareToChange and the allocations, so a refused entry leaves the
    // instance untouched. Only a separator may carry a name that finds no method.
    if (*title && !zaFindInstanceMethod(instance->object, methodName, 0, nullptr)) return nullptr;
    zaInstanceRare &rare = zaRareToChange(instance);
    // The array grows 0, 8, 16, 32. It holds pointers, so a move by slRealloc leaves the addresses
    // of entries already handed out unchanged.
    if (rare.menuEntryCount == rare.menuEntryCapacity) {
        int capacity = rare.menuEntryCapacity ? rare.menuEntryCapacity * 2 : kFirstMenuCapacity;
        rare.menuEntries = static_cast<oxMenuEntry **>(
            slRealloc(rare.menuEntries, static_cast<size_t>(capacity) * sizeof(oxMenuEntry *)));
        rare.menuEntryCapacity = capacity;
    }
    auto *entry = static_cast<oxMenuEntry *>(slMalloc(sizeof(oxMenuEntry)));
    entry->instance = instance;
    entry->methodName = slStrdup(methodName);
    entry->title = slStrdup(title);
    entry->enabled = 1;
    rare.menuEntries[rare.menuEntryCount++] = entry;
    oxUpdateMenu(instance);
    return entry;
}

void zaSetUpdateMenuCallback(zaInstance *instance, void (*callback)(zaInstance *instance)) {
    if (!instance) return;
    // Clearing the callback of an instance without a rare record returns here, because
    // zaRareToChange below is for storing something and there is nothing to clear.
    if (!callback && !instance->rare) return;
    zaRareToChange(instance).menuUpdateCallback = callback;
    oxUpdateMenu(instance);
}

void oxUpdateMenu(zaInstance *instance) {
    if (instance && instance->rare && instance->rare->menuUpdateCallback)
        instance->rare->menuUpdateCallback(instance);
}

void oxFreeMenuEntries(zaInstance *instance) {
    zaInstanceRare *rare = instance->rare;
    if (!rare) return;
    for (int i = 0; i < rare->menuEntryCount; i++) {
        oxMenuEntry *entry = rare->menuEntries[i];
        // The registry must drop the entry while its address is still valid, so this precedes the
        // frees.
        slHandleForget(entry);
        slFree(entry->methodName);
        slFree(entry->title);
        slFree(entry);
    }
    slFree(rare->menuEntries);
    rare->menuEntries = nullptr;
    // With both counts at zero a repeated call finds no entries, and a later oxAddMenuItem starts
    // again at capacity 8.
    rare->menuEntryCount = rare->menuEntryCapacity = 0;
}
