// Instances: creation with the init chain, release with destroy, freeing,
// freed-instance protection, retain counts, observers, dependencies,
// collision-handler registration and the archive numbering helpers.
//
// Every level record gets its own reference handle at creation; freeing a
// record frees its handle, so values and variables that still name it read as
// null instead of reaching freed memory. While the engine's protection is on,
// the most derived level's handle outlives the record: it is pointed at the
// class's freedInstance record (released, no variables), so later uses are
// reported as uses of a freed instance of that class, while the memory of
// the instance itself is gone (see zaReleasedInstances in lang/object.h).
#include <cstring>
#include <vector>

#include "lang/evaluation.h"
#include "lang/evaluationInternal.h"
#include "lang/menu.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

static_assert(sizeof(zaInstance) == 64, "an instance level record is one cache line");

// `handle` is the level's own when it already has one (a placed record).
static void initLevel(zaInstance *level, zaObject *object, unsigned char *storage, uint32_t handle = 0) {
    level->object = object;
    level->status = IS_ACTIVE;
    level->variableStorage = storage;
    level->handle = handle ? handle : slHandleNew(SK_INSTANCE, level);
}

static bool storeSelfVariable(zaInstance *instance, const char *name, const zaVar *var, zaInstance *value) {
    if (!var || var->varType->type != AT_INSTANCE) {
        slMessage(MSG_ALWAYS, "internal error: cannot locate symbol \"%s\" for object %s\n", name,
                  instance->object->name);
        return false;
    }
    zaEval eval;
    eval.type = AT_INSTANCE;
    eval.borrowed = 0;
    eval.values.instanceValue = value;
    return zaSetVariable(instance->variableStorage + var->offset, AT_INSTANCE, &eval, instance) == 1;
}

zaInstance *zaMakeNewInstance(zaObject *object, zaInstance *record) {
    if (!object) {
        slMessage(MSG_ALWAYS, "zaNewInstance called with NULL pointer\n");
        return nullptr;
    }
    // The most derived record is placed by its handle (see util/handle.h),
    // unless the caller supplied one or no slot can be had. Then one
    // allocation: the most derived record if it is neither, the parent
    // levels' records, then the variable block. The records' size is a
    // multiple of 8, so the variables start 8-aligned.
    const bool supplied = record != nullptr;
    uint32_t placedHandle = 0;
    if (!supplied) {
        void *slot;
        placedHandle = slHandleNewPlaced(SK_INSTANCE, &slot);
        record = static_cast<zaInstance *>(slot);
    }
    size_t levels = 0;
    for (zaObject *level = object; level; level = level->parent) levels++;
    size_t ownRecords = record ? levels - 1 : levels;
    auto *block = static_cast<unsigned char *>(
        slMalloc(ownRecords * sizeof(zaInstance) + static_cast<size_t>(object->dataSize)));
    auto *records = reinterpret_cast<zaInstance *>(block);
    unsigned char *storage = block + ownRecords * sizeof(zaInstance);
    zaInstance *instance = record ? record : records++;
    instance->headsAllocation = record ? 0 : 1;
    initLevel(instance, object, storage, placedHandle);
    instance->noAutoRelease = 1;
    instance->retainCount = 1;
    zaInstance *below = instance;
    for (zaObject *ancestor = object->parent; ancestor; ancestor = ancestor->parent) {
        zaInstance *level = records++;
        initLevel(level, ancestor, storage);
        level->subInstance = below;
        level->archiveIndex = instance->archiveIndex;
        below->superInstance = level;
        below = level;
    }
    const zaClassLookups &lookups = zaClassLookupsOf(object);
    if (!storeSelfVariable(instance, "self", lookups.selfVar, instance) ||
        !storeSelfVariable(instance, "super", lookups.superVar, instance->superInstance)) {
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
        zaFreeInstanceHierarchy(instance, supplied);
        return nullptr;
    }
    return instance;
}

// Calls each class's own method (methodOf(class)) on its level, from the
// root class down.
template <class MethodOf>
static int traceMethod(zaObject *object, zaInstance *level, zaInstance *caller, MethodOf methodOf) {
    if (!object) return 1;
    int status = traceMethod(object->parent, level ? level->superInstance : nullptr, caller, methodOf);
    if (status != 1) return -1;
    zaMethod *method = methodOf(object);
    if (method && level) {
        zaEval result;
        zaEvalSetNull(&result);
        status = zaCallMethod(caller, level, method, nullptr, 0, &result);
        zaUnretainEval(&result);
        if (status != 1) return status;
    }
    return 1;
}

int zaMethodTrace(zaObject *object, zaInstance *level, zaInstance *caller, const char *methodName) {
    return traceMethod(object, level, caller,
                       [methodName](zaObject *c) { return zaFindInstanceMethodNoSuper(c, methodName, 0); });
}

int zaTraceInit(zaObject *object, zaInstance *instance) {
    auto ownInit = [](zaObject *c) { return zaClassLookupsOf(c).ownInit; };
    return traceMethod(object, instance, instance, ownInit) == 1 ? 0 : -1;
}

zaInstance *zaNewInstance(zaObject *object) {
    zaInstance *instance = zaMakeNewInstance(object, nullptr);
    if (!instance) return nullptr;
    if (zaTraceInit(object, instance) != 0) return nullptr;
    return instance;
}

zaInstance *zaNewControllerInstance(zaObject *object, zaRuntime *engine) {
    zaInstance *instance = zaMakeNewInstance(object, nullptr);
    if (!instance) return nullptr;
    engine->controller = instance;
    if (zaTraceInit(object, instance) != 0) return nullptr;
    return instance;
}

namespace {
const zaInstanceRare kNoRareFields{};
}

const zaInstanceRare &zaRare(const zaInstance *level) {
    return level->rare ? *level->rare : kNoRareFields;
}

zaInstanceRare &zaRareToChange(zaInstance *level) {
    if (!level->rare) level->rare = static_cast<zaInstanceRare *>(slMalloc(sizeof(zaInstanceRare)));
    return *level->rare;
}

void zaNameInstance(zaInstance *instance, const char *name) {
    if (!instance->rare && !(name && name[0])) return;
    zaInstanceRare &rare = zaRareToChange(instance);
    slFree(rare.name);
    rare.name = name && name[0] ? slStrdup(name) : nullptr;
}

// Starts fetching what the release and the free of an instance will touch
// besides its record: its parent levels and variables, its place in its own
// class's levels and its entry in the engine's table. All follow from the
// record alone, so in a large population their misses overlap instead of
// coming one after another.
static void prefetchForRelease(zaRuntime *engine, const zaInstance *instance) {
    if (instance->superInstance) __builtin_prefetch(instance->superInstance, 1);
    __builtin_prefetch(instance->variableStorage, 1);
    if (instance->classSlot) __builtin_prefetch(&instance->object->classLevels[instance->classSlot - 1], 1);
    if (engine && engine->hooks.prefetchInstance) engine->hooks.prefetchInstance(engine, instance);
}

void zaReleaseInstance(zaInstance *instance) {
    instance = zaBaseInstance(instance);
    if (!instance || instance->status != IS_ACTIVE || instance->releasing) return;
    instance->releasing = 1;
    zaRuntime *engine = instance->object->engine;
    prefetchForRelease(engine, instance);
    // Without its controller nothing drives the simulation any more.
    if (engine && engine->controller == instance) {
        slMessage(MSG_ALWAYS, "the controller instance was freed: the simulation ends\n");
        engine->simulationWillStop = 1;
    }
    zaEval result;
    zaEvalSetNull(&result);
    const zaClassLookups &lookups = zaClassLookupsOf(instance->object);
    if (lookups.destroy) {
        zaInstance *level = instance;
        for (int depth = lookups.destroyDepth; depth > 0; depth--) level = level->superInstance;
        zaCallMethod(nullptr, level, lookups.destroy, nullptr, 0, &result);
    } else {
        zaCallMethodByName(instance, "destroy", &result);  // which reports that there is none
    }
    zaUnretainEval(&result);
    oxRemoveFromInstanceLists(engine, instance);
    for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
    instance->releasing = 0;
    if (engine && engine->released) engine->released->pending.emplace_back(instance);
}

// Removes every trace of `instance` that other instances keep, so nothing
// reaches it once its record is gone. The other side of a link has rare
// fields as long as the link stands.
static void unlinkFromOthers(const zaInstanceRare &rare, zaInstance *instance) {
    for (slList *cell = rare.observers; cell; cell = cell->next) {
        auto *observer = static_cast<zaObserver *>(cell->data);
        if (observer->instance && observer->instance->rare)
            observer->instance->rare->observedInstances =
                slListRemoveData(observer->instance->rare->observedInstances, instance);
    }
    for (slList *cell = rare.dependencies; cell; cell = cell->next) {
        zaInstanceRare *other = static_cast<zaInstance *>(cell->data)->rare;
        if (other) other->dependents = slListRemoveData(other->dependents, instance);
    }
    for (slList *cell = rare.dependents; cell; cell = cell->next) {
        zaInstanceRare *other = static_cast<zaInstance *>(cell->data)->rare;
        if (other) other->dependencies = slListRemoveData(other->dependencies, instance);
    }
}

// The most derived level's links to other instances and its name, which go
// before its variables and parent levels.
static void freeLinksAndName(zaInstance *instance) {
    zaInstanceRare *rare = instance->rare;
    if (!rare) return;
    unlinkFromOthers(*rare, instance);
    slFree(rare->name);
    rare->name = nullptr;
    slListFree(rare->dependencies);
    slListFree(rare->dependents);
    rare->dependencies = rare->dependents = nullptr;
}

// The rest of a level's rare fields (observers, menu entries), and the
// record itself.
static void freeRareFields(zaInstance *instance) {
    zaInstanceRare *rare = instance->rare;
    if (!rare) return;
    for (slList *cell = rare->observers; cell; cell = cell->next) {
        auto *observer = static_cast<zaObserver *>(cell->data);
        slFree(observer->notification);
        slFree(observer);
    }
    slListFree(rare->observers);
    rare->observers = nullptr;
    while (rare->observedInstances) {
        auto *observed = static_cast<zaInstance *>(rare->observedInstances->data);
        slList *before = rare->observedInstances;
        zaRemoveObserver(observed, instance, nullptr);
        if (rare->observedInstances == before) rare->observedInstances = slListRemoveData(before, observed);
    }
    oxFreeMenuEntries(instance);
    // A name or dependencies given to a parent level directly.
    slFree(rare->name);
    slListFree(rare->dependencies);
    slListFree(rare->dependents);
    slFree(rare);
    instance->rare = nullptr;
}

void zaFreeInstanceHierarchy(zaInstance *instance, int keepRecord) {
    if (!instance) return;
    if (!instance->subInstance) {
        oxRemoveFromInstanceLists(instance->object->engine, instance);
        freeLinksAndName(instance);
    }
    for (slList *cell = instance->object->variables; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        zaReleaseVariableOfType(instance->variableStorage + var->offset, var->varType);
    }
    // A supplied most derived record has the parent levels and the variables
    // in an allocation of their own, which starts with the first parent level
    // (or with the variables when there is none).
    void *ownAllocation = nullptr;
    if (!instance->subInstance && !instance->headsAllocation)
        ownAllocation = instance->superInstance ? static_cast<void *>(instance->superInstance)
                                                : static_cast<void *>(instance->variableStorage);
    if (instance->superInstance) zaFreeInstanceHierarchy(instance->superInstance, 0);
    instance->variableStorage = nullptr;
    instance->superInstance = nullptr;
    freeRareFields(instance);
    if (instance->subInstance) {
        // A parent level's record is part of the instance's allocation, which
        // goes with the most derived record.
        slHandleFree(instance->handle);
        return;
    }
    slFree(ownAllocation);
    if (!keepRecord) zaFreeInstanceRecord(instance);
}

// The record the handles of freed instances of the class name while
// protection keeps them.
static zaInstance *freedInstanceOf(zaObject *object) {
    if (!object->freedInstance) {
        auto *record = static_cast<zaInstance *>(slMalloc(sizeof(zaInstance)));
        record->object = object;
        record->status = IS_RELEASED;
        record->handle = slHandleNew(SK_INSTANCE, record);
        object->freedInstance = record;
    }
    return object->freedInstance;
}

static bool isFreedInstanceRecord(const zaInstance *level) {
    return level->object && level == level->object->freedInstance;
}

void zaFreeInstance(zaInstance *instance) {
    if (!instance) return;
    instance = zaBaseInstance(instance);
    if (isFreedInstanceRecord(instance)) return;
    if (instance->status != IS_RELEASED) {
        slMessage(MSG_ALWAYS, "Non-released instance %p of class \"%s\" being freed\n",
                  static_cast<void *>(instance), instance->object->name);
        return;
    }
    zaFreeInstanceHierarchy(instance, 1);
    zaRuntime *engine = instance->object->engine;
    if (engine && engine->freedInstanceProtection && engine->released &&
        slHandleReplace(instance->handle, SK_INSTANCE, freedInstanceOf(instance->object))) {
        std::deque<uint32_t> &kept = engine->released->kept;
        kept.push_back(instance->handle);
        if (kept.size() > kFreedInstancesKept) {
            slHandleFree(kept.front());
            kept.pop_front();
            // The next one let go is a death away, its entry (and the slot
            // that the birth after it takes) long out of the caches in a
            // large population.
            slHandlePrefetch(kept.front());
        }
        instance->handle = 0;
    }
    zaFreeInstanceRecord(instance);
}

void zaFreeInstanceRecord(zaInstance *record) {
    if (!record) return;
    slHandleFree(record->handle);
    if (slIsPlacedRecord(record))
        slFreePlacedRecord(record);
    else
        slFree(record);
}

void zaFreeReleasedInstances(zaRuntime *engine) {
    if (!engine->released) return;
    std::vector<zaInstanceRef> &pending = engine->released->pending;
    // Freeing runs no method, so nothing is filed while the list is walked.
    for (zaInstanceRef ref : pending) {
        zaInstance *instance = ref;
        if (!instance || isFreedInstanceRecord(instance) || instance->status != IS_RELEASED) continue;
        if (instance->engineSlot) engine->hooks.removeInstance(engine, instance);
        zaFreeInstance(instance);
    }
    pending.clear();
    if (pending.capacity() > 4096) pending.shrink_to_fit();
}

void zaForgetFreedInstances(zaRuntime *engine) {
    if (!engine->released) return;
    for (uint32_t handle : engine->released->kept) slHandleFree(handle);
    engine->released->kept.clear();
    engine->released->pending.clear();
}

void zaFreeEngineInstances(zaRuntime *engine) {
    std::vector<zaInstance *> remaining;
    for (const slHandleEntry &entry : gHandleTable) {
        if (entry.kind() != SK_INSTANCE) continue;
        auto *level = static_cast<zaInstance *>(entry.record());
        if (!level->subInstance && level->object && level->object->engine == engine &&
            !isFreedInstanceRecord(level))
            remaining.push_back(level);
    }
    for (zaInstance *instance : remaining) {
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
        zaFreeInstanceHierarchy(instance, 0);
    }
}

static bool isReferenceType(unsigned char type) {
    return type == AT_STRING || type == AT_INSTANCE || type == AT_POINTER || type == AT_LIST ||
           type == AT_DATA || type == AT_HASH;
}

void zaCopyPlainStorage(const zaObject *object, unsigned char *destination, const unsigned char *source,
                        int from, int to) {
    if (from < object->inheritedDataSize) from = object->inheritedDataSize;
    if (to > object->dataSize) to = object->dataSize;
    if (from >= to) return;
    // Mark the reference slots of the class's own variables, then copy the rest.
    std::vector<bool> keep(static_cast<size_t>(object->dataSize), false);
    for (slList *cell = object->variables; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        bool array = var->varType->type == AT_ARRAY;
        unsigned char type = array ? var->varType->arrayType : var->varType->type;
        if (!isReferenceType(type)) continue;
        int size = array ? 4 * var->varType->arrayCount : 4;
        for (int b = var->offset; b < var->offset + size && b < object->dataSize; b++)
            keep[static_cast<size_t>(b)] = true;
    }
    for (int b = from; b < to; b++)
        if (!keep[static_cast<size_t>(b)]) destination[b] = source[b];
}

void zaRetainInstance(zaInstance *instance) {
    if (instance) instance->retainCount++;
}

void zaUnretainInstance(zaInstance *instance) {
    if (!instance) return;
    instance->retainCount--;
    if (instance->retainCount <= 0 && instance->status == IS_ACTIVE && !instance->noAutoRelease)
        zaReleaseInstance(instance);
}

int zaAddObserver(zaInstance *observed, zaInstance *observer, const char *notification,
                  const char *methodName) {
    zaMethod *method = zaFindInstanceMethodWithArgRange(observer->object, methodName, 0, 2, nullptr);
    if (!method) {
        slMessage(MSG_ALWAYS, "error adding observer: could not locate method \"%s\" for class %s\n",
                  methodName, observer->object->name);
        return -1;
    }
    auto *record = static_cast<zaObserver *>(slMalloc(sizeof(zaObserver)));
    record->instance = observer;
    record->notification = slStrdup(notification ? notification : "");
    record->method = method;
    zaInstanceRare &observedRare = zaRareToChange(observed);
    observedRare.observers = slListPrepend(observedRare.observers, record);
    zaInstanceRare &observerRare = zaRareToChange(observer);
    observerRare.observedInstances = slListPrepend(observerRare.observedInstances, observed);
    return 0;
}

void zaRemoveObserver(zaInstance *observed, zaInstance *observer, const char *notification) {
    if (!observed || !observer || observed->status == 0 || observer->status == 0) return;
    if (observed->rare) {
        slList *kept = nullptr;
        for (slList *cell = observed->rare->observers; cell; cell = cell->next) {
            auto *record = static_cast<zaObserver *>(cell->data);
            if (record->instance == observer &&
                (!notification || !std::strcmp(record->notification, notification))) {
                slFree(record->notification);
                slFree(record);
            } else {
                kept = slListAppend(kept, record);
            }
        }
        slListFree(observed->rare->observers);
        observed->rare->observers = kept;
    }
    if (observer->rare)
        observer->rare->observedInstances = slListRemoveData(observer->rare->observedInstances, observed);
}

static bool inList(slList *list, const void *data) {
    return slInList(list, data) != nullptr;
}

int zaAddDependency(zaInstance *instance, zaInstance *dependency) {
    if (!instance || !dependency) return 0;
    instance = zaBaseInstance(instance);
    dependency = zaBaseInstance(dependency);
    zaInstanceRare &instanceRare = zaRareToChange(instance);
    if (!inList(instanceRare.dependencies, dependency))
        instanceRare.dependencies = slListAppend(instanceRare.dependencies, dependency);
    zaInstanceRare &dependencyRare = zaRareToChange(dependency);
    if (!inList(dependencyRare.dependents, instance))
        dependencyRare.dependents = slListAppend(dependencyRare.dependents, instance);
    return 1;
}

int zaRemoveDependency(zaInstance *instance, zaInstance *dependency) {
    if (!instance || !dependency) return 0;
    instance = zaBaseInstance(instance);
    dependency = zaBaseInstance(dependency);
    if (instance->rare)
        instance->rare->dependencies = slListRemoveData(instance->rare->dependencies, dependency);
    if (dependency->rare)
        dependency->rare->dependents = slListRemoveData(dependency->rare->dependents, instance);
    return 1;
}

int zaAddCollisionHandler(zaObject *object, zaObject *otherObject, zaMethod *method) {
    for (int i = 0; i < object->collisionHandlerCount; i++)
        if (object->collisionHandlers[i].object == otherObject &&
            object->collisionHandlers[i].method == method)
            return 0;
    int keywords = zaKeywordCount(method);
    if (keywords > 1) {
        slMessage(MSG_ALWAYS, "Collision handlers must take at most a single argument of type object.\n");
        return -1;
    }
    if (keywords == 1 && zaKeywordAt(method, 0)->var->varType->type != AT_INSTANCE) {
        slMessage(MSG_ALWAYS, "Argument to collision handler must be of type object.\n");
        return -1;
    }
    if (object->collisionHandlerCount == object->collisionHandlerCapacity) {
        object->collisionHandlerCapacity *= 2;
        object->collisionHandlers = static_cast<zaCollisionHandler *>(
            slRealloc(object->collisionHandlers,
                      sizeof(zaCollisionHandler) * static_cast<size_t>(object->collisionHandlerCapacity)));
    }
    object->collisionHandlers[object->collisionHandlerCount++] = {otherObject, method};
    return 1;
}

zaInstance *zaBaseInstance(zaInstance *level) {
    while (level && level->subInstance) level = level->subInstance;
    return level;
}

int zaEnumerateInstance(zaInstance *instance, int firstIndex) {
    for (zaInstance *level = instance; level; level = level->superInstance)
        level->archiveIndex = firstIndex++;
    return firstIndex;
}

zaInstance *zaFindInstanceIndex(zaInstance *instance, int index) {
    for (zaInstance *level = instance; level; level = level->superInstance)
        if (level->archiveIndex == index) return level;
    return nullptr;
}
