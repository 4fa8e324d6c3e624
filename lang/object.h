// Classes, methods, variables and instances.
//
// A class (zaObject) owns a namespace of its own instance variables and
// methods; lookups walk from a class to its ancestors and stop at the first
// class whose own namespace knows the name, so a name declared lower in the
// hierarchy hides the same name further up, whatever its kind.
//
// Storage layout. An instance's variables live in one zero-filled block of the
// class's dataSize bytes shared by all levels of the instance. A class's own
// variables start at inheritedDataSize, the parent's dataSize rounded up to 8;
// each variable is placed at the next multiple of its alignment (4 for ints
// and reference slots, 8 for doubles, vectors and matrices; arrays align as
// their elements). A root class declares "self" then "super", every other
// class only "super". A method's frame holds its keyword variables in order,
// then from the next multiple of 8 "caller" and the locals, and its size is
// rounded to 8. Reference slots (strings, objects, pointers, lists, data,
// hashes) are 4-byte handles, see util/handle.h.
//
// An instance is a chain of level records, the most derived first, one per
// class of its hierarchy, all pointing at the same variable block. Each level
// has its own reference handle, so "super" and values can name a level. The
// most derived record is placed by its handle (util/handle.h), so reaching an
// instance from a handle costs one step of memory latency, not two; the
// parent levels' records and the variable block are one allocation, the
// records first (the lowest first) and the variables after them, so that a
// birth or a death touches two blocks of memory instead of one per level plus
// one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "lang/namespace.h"
#include "lang/zaEval.h"
#include "util/list.h"

struct zaRuntime;
struct oxMenuEntry;
struct zaExp;
struct zaMethod;

enum : unsigned char {
    IS_ACTIVE = 1,
    IS_RELEASED = 255,
};

struct zaVarType {
    char *objectName;
    unsigned char type;
    unsigned char arrayType;
    int arrayCount;
};

struct zaVar {
    char *name;
    int offset;
    zaVarType *varType;
    unsigned char used;
};

struct zaKeywordEntry {
    char *keyword;
    zaVar *var;
};

struct zaCollisionHandler {
    zaObject *object;
    zaMethod *method;
};

// What making, adopting, initialising and releasing an instance of a class
// looks up by name, found once per class (zaClassLookupsOf). Adding a method
// or a variable to any class makes every class look again.
struct zaClassLookups {
    unsigned generation;  // the classes' generation when found; 0: never
    zaVar *selfVar;       // the class's "self" and "super" (null: none)
    zaVar *superVar;
    zaMethod *ownInit;  // the class's own init, inherited ones not included
    // iterate and post-iterate, inherited ones included, with the number of
    // steps up from the most derived level to the level that defines them.
    zaMethod *iterate;
    zaMethod *postIterate;
    uint16_t iterateDepth;
    uint16_t postIterateDepth;
    // destroy, inherited ones included, and its depth in the same way.
    uint16_t destroyDepth;
    zaMethod *destroy;
};

struct zaObject {
    char *name;
    zaRuntime *engine;
    float version;
    int dataSize;
    int inheritedDataSize;
    zaObject *parent;
    zaNamespace *symbols;
    slList *variables;
    zaCollisionHandler *collisionHandlers;
    int collisionHandlerCount;
    int collisionHandlerCapacity;
    // The instances of this class and of its subclasses that the engine has
    // adopted, as their level records of this class, oldest first:
    // classLevels[0, classLevelEnd) holds instanceCount of them and null
    // holes where one left. Each level knows its place (zaInstance::classSlot),
    // so an instance joins and leaves in constant time without touching any
    // other; the holes are squeezed out, order kept, once they are half the
    // array. zaForEachListedLevel walks it; zaBaseInstance gives the complete
    // instance of an entry.
    zaInstance **classLevels;
    int classLevelEnd;
    int classLevelCapacity;
    int instanceCount;
    // The record every freed instance of this class names while freed-instance
    // protection keeps its handle: released, with no variables. Made on first
    // use.
    zaInstance *freedInstance;
    zaClassLookups classLookups;
};

struct zaMethod {
    char *name;
    unsigned char noVariables;
    int line;
    char *file;
    slArray *keywords;  // of zaKeywordEntry, never null
    slArray *code;      // of zaExp statements, null until the body is attached
    slList *locals;     // of zaVar, newest first
    zaVar *callerVar;
    int frameSize;
    // Frame slots that own something (strings, pointers, lists, data, hashes,
    // arrays of them), worked out at the first call: what a frame release
    // walks.
    struct zaFrameSlot *releaseSlots;
    int releaseSlotCount;  // -1 until worked out
    // Where each keyword's value goes in the frame and its declared type, in
    // keyword order, worked out with releaseSlots: what a call reads instead
    // of the keyword entries.
    struct zaKeywordSlot *keywordSlots;
    int keywordSlotCount;  // the keyword count, read without reaching the keyword array
    // The frame offset of the caller variable when the body reads it, -1
    // otherwise; worked out with releaseSlots.
    int callerOffset;
    // Whether every keyword is an int, the frame owns nothing and the body
    // does not read its caller: a call then stores int arguments straight
    // into the frame. Worked out with releaseSlots.
    unsigned char intKeywordsOnly;
};

struct zaObserver {
    zaInstance *instance;
    char *notification;
    zaMethod *method;
};

// The fields of an instance level that few instances use, in a record of
// their own made on first need and freed with the level.
struct zaInstanceRare {
    slList *dependencies;
    slList *dependents;
    slList *observers;
    slList *observedInstances;
    char *name;
    oxMenuEntry **menuEntries;
    int menuEntryCount;
    int menuEntryCapacity;
    void (*menuUpdateCallback)(zaInstance *instance);
};

struct zaInstance {
    // What births, deaths, calls and iteration passes read and write comes
    // first; the whole record is one 64-byte cache line.
    zaObject *object;
    zaInstance *superInstance;
    zaInstance *subInstance;
    unsigned char *variableStorage;
    // Names, observers, dependencies and menu entries, which few instances
    // have: null until one is set (see zaRare).
    zaInstanceRare *rare;
    uint32_t handle;  // this level's reference handle
    // Most derived level only: 1 + the instance's index in the engine's
    // instance table, 0 while it is not in the table.
    int engineSlot;
    // 1 + this level's index in its class's classLevels, 0 while unlisted.
    int classSlot;
    int retainCount;
    unsigned char status;
    unsigned char noAutoRelease;
    // Set on the most derived level while its destroy method runs, so a
    // release reached again from there (two instances freeing each other)
    // does nothing: an instance is released, and destroyed, once.
    unsigned char releasing;
    // Most derived level only: 1 when this record starts the one allocation
    // that also holds the parent levels' records and the variable block (see
    // zaMakeNewInstance); 0 for a record placed by its handle or supplied by
    // the caller, whose parent levels and variables are an allocation of
    // their own.
    unsigned char headsAllocation;

    int archiveIndex;
};

// Instances released and not yet freed, and the handles that freed-instance
// protection keeps, owned by the engine. A release files the instance in
// `pending` (by handle, so one freed meanwhile reads null); the engine frees
// what is pending at the end of every iteration, so an instance that never
// joined the instance table is freed as soon as one that did. While
// protection is on, a freed instance's record goes and only its handle stays,
// naming its class's freedInstance record, so every later use still reads a
// released instance of the right class. The newest kFreedInstancesKept such
// handles are kept; an older one is let go and reads as no instance, which a
// method call through it still reports as a use of a freed object.
constexpr size_t kFreedInstancesKept = 1 << 14;
struct zaReleasedInstances {
    std::vector<zaInstanceRef> pending;
    std::deque<uint32_t> kept;
};

// ---- classes ----
zaObject *zaNewObject(zaRuntime *engine, const char *name, const char *alias, zaObject *parent,
                      float version);
zaObject *zaFindObject(const zaNamespace *classTable, const char *name);
void zaFreeObject(zaObject *object);
void zaFreeObjectSpace(zaNamespace *classTable);
int zaIsSubclassOf(const zaObject *object, const zaObject *ancestor);

// ---- variables ----
zaVarType *zaNewZaVarType(unsigned char type, unsigned char arrayType, int arrayCount,
                          const char *objectName);
zaVar *zaNewZaVar(const char *name, zaVarType *varType);
void zaFreeZaVar(zaVar *var);
// Variable storage of a class and frames of a method stay below this many
// bytes: a multiple of 8, so aligning a size to 8 never passes INT_MAX.
constexpr int kMaxStorageSize = 0x7ffffff8;
// Whether a variable of the type still fits after `size` bytes of storage.
bool zaStorageFits(int size, const zaVarType *type);
// Answers null for a name already defined or a variable that does not fit.
zaSymbol *zaNewInstanceVar(zaVar *var, zaObject *object);
zaSymbol *zaObjectLookup(const zaObject *object, const char *name, int kind);

// ---- methods ----
zaKeywordEntry *zaNewKeywordEntry(const char *keyword, zaVar *var);
void zaFreeKeywordEntry(zaKeywordEntry *entry);
void zaFreeKeywordEntryArray(slArray *array);
// Takes ownership of `keywords` (may be null for none).
zaMethod *zaNewMethod(const char *name, slArray *keywords, const char *file, int line);
void zaFreeMethod(zaMethod *method);
// Answers null for a name already defined or a variable that does not fit.
slList *zaMethodAddVar(zaVar *var, zaMethod *method);
int zaMethodAlignStack(zaMethod *method);
int zaStoreInstanceMethod(zaObject *object, const char *name, zaMethod *method);
zaKeywordEntry *zaFindKeyword(const char *keyword, const zaMethod *method);
zaVar *zaFindLocal(const char *name, const zaMethod *method);
zaMethod *zaFindInstanceMethodWithArgRange(zaObject *object, const char *name, int minKeywords,
                                           int maxKeywords, zaInstance **instanceOut);
zaMethod *zaFindInstanceMethod(zaObject *object, const char *name, int keywordCount,
                               zaInstance **instanceOut);
zaMethod *zaFindInstanceMethodNoSuper(zaObject *object, const char *name, int keywordCount);
// The class's lookups, found again when a class has changed since.
const zaClassLookups &zaClassLookupsOf(zaObject *object);
int zaUnusedInstanceVarWarning(zaObject *object);
inline int zaKeywordCount(const zaMethod *method) {
    return method->keywords ? method->keywords->count : 0;
}
inline zaKeywordEntry *zaKeywordAt(const zaMethod *method, int i) {
    return static_cast<zaKeywordEntry *>(method->keywords->data[i]);
}

// ---- instances ----
// The rare fields of a level: its own record, or one shared empty record
// when it has none (to read only).
const zaInstanceRare &zaRare(const zaInstance *level);
// The level's own rare fields, made when it has none yet.
zaInstanceRare &zaRareToChange(zaInstance *level);
zaInstance *zaMakeNewInstance(zaObject *object, zaInstance *record);
zaInstance *zaNewInstance(zaObject *object);
zaInstance *zaNewControllerInstance(zaObject *object, zaRuntime *engine);
int zaTraceInit(zaObject *object, zaInstance *instance);
int zaMethodTrace(zaObject *object, zaInstance *level, zaInstance *caller, const char *methodName);
void zaNameInstance(zaInstance *instance, const char *name);
void zaReleaseInstance(zaInstance *instance);
void zaFreeInstance(zaInstance *instance);
void zaFreeInstanceHierarchy(zaInstance *instance, int keepRecord);
// Frees a most derived record whose contents are already gone: its handle and
// the record, with the parent levels' records and the variables it heads.
void zaFreeInstanceRecord(zaInstance *record);
// Frees every instance the engine's `released` book still holds as pending
// (running no method) and keeps its protected handles within their bound.
void zaFreeReleasedInstances(zaRuntime *engine);
// Lets go of every handle that freed-instance protection keeps for the engine.
void zaForgetFreedInstances(zaRuntime *engine);
// Frees, without running destroy, every instance of the engine's classes that
// is still allocated (instances made by `new` that the engine never adopted).
// Called by the engine when it is freed, after its own tables and the kept
// records are gone and before the classes are.
void zaFreeEngineInstances(zaRuntime *engine);
// Raw byte copies of a class level's own storage (binary object files,
// crossover) go through this: bytes in [from, to) of the class's own variable
// area are copied, except the 4-byte reference slots (strings, objects,
// pointers, lists, data, hashes, and arrays of them), which keep the
// destination's own values. So no slot ever names a record it does not own.
void zaCopyPlainStorage(const zaObject *object, unsigned char *destination, const unsigned char *source,
                        int from, int to);
void zaRetainInstance(zaInstance *instance);
void zaUnretainInstance(zaInstance *instance);
int zaAddObserver(zaInstance *observed, zaInstance *observer, const char *notification,
                  const char *methodName);
void zaRemoveObserver(zaInstance *observed, zaInstance *observer, const char *notification);
int zaAddDependency(zaInstance *instance, zaInstance *dependency);
int zaRemoveDependency(zaInstance *instance, zaInstance *dependency);
int zaAddCollisionHandler(zaObject *object, zaObject *otherObject, zaMethod *method);
zaInstance *zaBaseInstance(zaInstance *level);
int zaEnumerateInstance(zaInstance *instance, int firstIndex);
zaInstance *zaFindInstanceIndex(zaInstance *instance, int index);

// The instances list of the instance's class and of every ancestor class;
// an instance already in (out of) them is left as it is.
void oxAddToInstanceLists(zaRuntime *runtime, zaInstance *instance);
void oxRemoveFromInstanceLists(zaRuntime *runtime, zaInstance *instance);
// Calls visit(level) for every level listed in the class's instances list,
// newest first. The visit must not add to the list or remove from it.
template <class Visit>
void zaForEachListedLevel(const zaObject *object, Visit visit) {
    for (int i = object->classLevelEnd - 1; i >= 0; i--)
        if (zaInstance *level = object->classLevels[i]) visit(level);
}
// One line "class %s: %d objects allocated" per class.
void oxObjectAllocationReport(zaRuntime *runtime);

// Comparison codes of a version requirement (`@use Class [version >= 1.2].`).
enum {
    VR_LT = 1,
    VR_GT = 2,
    VR_LE = 3,
    VR_GE = 4,
    VR_EQ = 5,
    VR_NE = 6,
};

struct oxVersionRequirement {
    float version;
    int versionOperator;
};

oxVersionRequirement *oxMakeVersionRequirement(float version, int versionOperator);
// 1 when the class version meets the requirement (always for none), else 0.
int oxCheckVersionRequirement(float version, const oxVersionRequirement *requirement);
