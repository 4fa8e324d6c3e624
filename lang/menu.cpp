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
    if (*title && !zaFindInstanceMethod(instance->object, methodName, 0, nullptr)) return nullptr;
    if (instance->menuEntryCount == instance->menuEntryCapacity) {
        int capacity = instance->menuEntryCapacity ? instance->menuEntryCapacity * 2 : kFirstMenuCapacity;
        instance->menuEntries = static_cast<oxMenuEntry **>(
            slRealloc(instance->menuEntries, static_cast<size_t>(capacity) * sizeof(oxMenuEntry *)));
        instance->menuEntryCapacity = capacity;
    }
    auto *entry = static_cast<oxMenuEntry *>(slMalloc(sizeof(oxMenuEntry)));
    entry->instance = instance;
    entry->methodName = slStrdup(methodName);
    entry->title = slStrdup(title);
    entry->enabled = 1;
    instance->menuEntries[instance->menuEntryCount++] = entry;
    oxUpdateMenu(instance);
    return entry;
}

void zaSetUpdateMenuCallback(zaInstance *instance, void (*callback)(zaInstance *instance)) {
    if (!instance) return;
    instance->menuUpdateCallback = callback;
    oxUpdateMenu(instance);
}

void oxUpdateMenu(zaInstance *instance) {
    if (instance && instance->menuUpdateCallback) instance->menuUpdateCallback(instance);
}

void oxFreeMenuEntries(zaInstance *instance) {
    for (int i = 0; i < instance->menuEntryCount; i++) {
        oxMenuEntry *entry = instance->menuEntries[i];
        slHandleForget(entry);
        slFree(entry->methodName);
        slFree(entry->title);
        slFree(entry);
    }
    slFree(instance->menuEntries);
    instance->menuEntries = nullptr;
    instance->menuEntryCount = instance->menuEntryCapacity = 0;
}
