// Classes, variables and methods: creation, placement of variables in
// instance storage and call frames, lookups through the class hierarchy and
// the unused-variable check run when a class definition is complete.
#include "lang/object.h"

#include <cstring>

#include "lang/expression.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

// Aligns an offset as the layout rules state: o + (o mod a). Every offset
// that occurs is a multiple of 4 and every alignment 4 or 8, so this is the
// next multiple of a at or above o.
static int alignOffset(int offset, int alignment) {
    // With offsets that are multiples of 4, the remainder for alignment 8 is 0 or 4, so 12 becomes
    // 12 + 4 = 16 and 16 stays. An offset such as 5 would come out wrong (5 + 1 = 6 for alignment
    // 4), so sizes fed in here must keep to multiples of 4.
    if (alignment <= 0) return offset;
    return offset + offset % alignment;
}

// ---- classes ----

static zaVar *newObjectVar(const char *name) {
    return zaNewZaVar(name, zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr));
}

// Creates a class and registers it in the engine's class table. Classes and aliases share that
// table, so a name already used as either is refused with null.
zaObject *zaNewObject(zaRuntime *engine, const char *name, const char *alias, zaObject *parent,
                      float version) {
    if (!engine || !name || zaNsLookup(engine->objects, name)) return nullptr;
    // The code counts on slMalloc returning zeroed memory: a class without a parent never sets
    // dataSize before the first variable is placed at it.
    auto *object = static_cast<zaObject *>(slMalloc(sizeof(zaObject)));
    object->name = slStrdup(name);
    object->engine = engine;
    object->version = version;
    object->parent = parent;
    object->symbols = zaNewNamespace(64);
    object->collisionHandlerCapacity = 8;
    object->collisionHandlers = static_cast<zaCollisionHandler *>(
        slMalloc(sizeof(zaCollisionHandler) * static_cast<size_t>(object->collisionHandlerCapacity)));
    if (parent) {
        // The class's own variables follow the parent's in one block, starting at a multiple of 8:
        // a parent of 20 bytes gives 20 + 4 = 24. This must be set before self and super are
        // placed, since placement continues from dataSize.
        object->dataSize = parent->dataSize + (parent->dataSize & 7);
        object->inheritedDataSize = object->dataSize;
    }
    // Only a root class declares self; descendants find it through zaObjectLookup. Each class
    // declares its own super, which hides the parent's.
    if (!parent) zaNewInstanceVar(newObjectVar("self"), object);
    zaNewInstanceVar(newObjectVar("super"), object);
    if (!zaNsStore(engine->objects, name, SYM_CLASS, object)) {
        zaFreeObject(object);
        return nullptr;
    }
    // The result is not checked: if the alias is already taken, the class is still created and can
    // be found by its name alone.
    if (alias) zaNsStore(engine->objects, alias, SYM_CLASS_ALIAS, object);
    return object;
}

// An alias symbol carries the same zaObject pointer as the class symbol, so both kinds resolve in
// one step. A symbol of another kind counts as not found.
zaObject *zaFindObject(const zaNamespace *classTable, const char *name) {
    zaSymbol *symbol = zaNsLookup(classTable, name);
    if (!symbol || (symbol->kind != SYM_CLASS && symbol->kind != SYM_CLASS_ALIAS)) return nullptr;
    return static_cast<zaObject *>(symbol->data);
}

// One SYM_METHODS symbol holds a list of all methods of that name in the class, so the methods and
// the list cells are freed together.
static void freeMethodList(void *data) {
    auto *list = static_cast<slList *>(data);
    for (slList *cell = list; cell; cell = cell->next) zaFreeMethod(static_cast<zaMethod *>(cell->data));
    slListFree(list);
}

// Frees a class with its methods and variables. What a symbol's data points to depends on its
// kind, so it is freed here by kind, and zaFreeNamespace then removes only the symbols. The parent
// is left alone.
void zaFreeObject(zaObject *object) {
    if (!object) return;
    slList *symbols = zaNsSymbolList(object->symbols);
    for (slList *cell = symbols; cell; cell = cell->next) {
        auto *symbol = static_cast<zaSymbol *>(cell->data);
        if (symbol->kind == SYM_METHODS)
            freeMethodList(symbol->data);
        else if (symbol->kind == SYM_VARIABLE)
            zaFreeZaVar(static_cast<zaVar *>(symbol->data));
        else
            slMessage(MSG_CONSISTENCY, "warning: found unknown symbol type %d in object\n", symbol->kind);
        symbol->data = nullptr;
    }
    slListFree(symbols);
    zaFreeNamespace(object->symbols);
    // Only the cells are freed: the variables in this list are the same ones the symbol table
    // held, and they went in the loop above.
    slListFree(object->variables);
    // The handle is read out of the instance record, so it has to be freed before the record
    // itself.
    if (zaInstance *freed = object->freedInstance) {
        slHandleFree(freed->handle);
        slFree(freed);
    }
    slFree(object->collisionHandlers);
    slFree(object->classLevels);
    slFree(object->name);
    slFree(object);
}

void zaFreeObjectSpace(zaNamespace *classTable) {
    if (!classTable) return;
    slList *symbols = zaNsSymbolList(classTable);
    for (slList *cell = symbols; cell; cell = cell->next) {
        auto *symbol = static_cast<zaSymbol *>(cell->data);
        // Classes are freed through their SYM_CLASS symbol only. An alias points to the same
        // object, and freeing through it as well would free the class twice.
        if (symbol->kind == SYM_CLASS)
            zaFreeObject(static_cast<zaObject *>(symbol->data));
        else if (symbol->kind != SYM_CLASS_ALIAS)
            slMessage(MSG_ALWAYS, "warning: found unknown type %d while freeing object list!\n",
                      symbol->kind);
        symbol->data = nullptr;
    }
    slListFree(symbols);
    zaFreeNamespace(classTable);
}

// The walk starts at the object itself, so a class counts as its own subclass. A null object or a
// null ancestor gives 0.
int zaIsSubclassOf(const zaObject *object, const zaObject *ancestor) {
    for (; object; object = object->parent)
        if (object == ancestor) return 1;
    return 0;
}

// ---- variables ----

zaVarType *zaNewZaVarType(unsigned char type, unsigned char arrayType, int arrayCount,
                          const char *objectName) {
    auto *varType = static_cast<zaVarType *>(slMalloc(sizeof(zaVarType)));
    varType->type = type;
    varType->arrayType = arrayType;
    varType->arrayCount = arrayCount;
    varType->objectName = objectName ? slStrdup(objectName) : nullptr;
    return varType;
}

// Copies the name but takes over varType, which zaFreeZaVar later frees; one type record must
// therefore not be shared between two variables.
zaVar *zaNewZaVar(const char *name, zaVarType *varType) {
    auto *var = static_cast<zaVar *>(slMalloc(sizeof(zaVar)));
    var->name = slStrdup(name ? name : "");
    var->varType = varType;
    return var;
}

void zaFreeZaVar(zaVar *var) {
    if (!var) return;
    // objectName is reached through varType, so it goes first.
    if (var->varType) slFree(var->varType->objectName);
    slFree(var->varType);
    slFree(var->name);
    slFree(var);
}

// Places a variable at the end of a growing block (instance storage or frame).
// The end of a variable of the type placed after `size` bytes, computed
// wide so that no declaration can wrap it.
static long long variableEnd(int size, const zaVarType *type) {
    long long offset = alignOffset(size, zaAlign(type));
    return offset + zaSizeof(type);
}

bool zaStorageFits(int size, const zaVarType *type) {
    // The end must lie strictly below the limit, and a null type never fits.
    return type && variableEnd(size, type) < kMaxStorageSize;
}

// Places the variable after `size` bytes; false, with nothing changed, when
// it would pass the largest storage.
static bool placeVariable(zaVar *var, int *size) {
    // The check precedes every write, so a refused variable leaves both the block size and its own
    // offset as they were.
    if (!zaStorageFits(*size, var->varType)) return false;
    *size = alignOffset(*size, zaAlign(var->varType));
    // The offset is the aligned start, and the block then grows by the variable's size. For a
    // 24-byte variable of alignment 8 after 12 bytes, the offset is 16 and the new size 40, with 4
    // bytes of padding.
    var->offset = *size;
    *size += zaSizeof(var->varType);
    return true;
}

namespace {
// Bumped whenever a class gains a method or a variable: every class's birth
// lookups are then stale.
unsigned gClassGeneration = 1;
}  // namespace

// Adds a variable to the class. The name must be new among this class's own variables and methods,
// but may repeat an ancestor's. On null the variable is not stored and still belongs to the
// caller.
zaSymbol *zaNewInstanceVar(zaVar *var, zaObject *object) {
    if (!var || !object || zaNsLookup(object->symbols, var->name)) return nullptr;
    if (!placeVariable(var, &object->dataSize)) return nullptr;
    gClassGeneration++;
    // This list keeps declaration order, which the symbol table, grouped by name hash, does not.
    object->variables = slListAppend(object->variables, var);
    return zaNsStore(object->symbols, var->name, SYM_VARIABLE, var);
}

// The nearest class that knows the name decides. If it holds the name as another kind, the search
// ends with null instead of going on, so a method named x hides an ancestor's variable x.
zaSymbol *zaObjectLookup(const zaObject *object, const char *name, int kind) {
    for (; object; object = object->parent) {
        zaSymbol *symbol = zaNsLookup(object->symbols, name);
        if (symbol) return symbol->kind == kind ? symbol : nullptr;
    }
    return nullptr;
}

// ---- methods ----

zaKeywordEntry *zaNewKeywordEntry(const char *keyword, zaVar *var) {
    // Takes over the variable, which zaFreeKeywordEntry frees along with the entry; on null it
    // stays with the caller.
    if (!keyword || !var) return nullptr;
    auto *entry = static_cast<zaKeywordEntry *>(slMalloc(sizeof(zaKeywordEntry)));
    entry->keyword = slStrdup(keyword);
    entry->var = var;
    return entry;
}

void zaFreeKeywordEntry(zaKeywordEntry *entry) {
    if (!entry) return;
    zaFreeZaVar(entry->var);
    slFree(entry->keyword);
    slFree(entry);
}

void zaFreeKeywordEntryArray(slArray *array) {
    if (!array) return;
    for (int i = 0; i < array->count; i++) zaFreeKeywordEntry(static_cast<zaKeywordEntry *>(array->data[i]));
    slFreeArray(array);
}

// Takes over the keyword array and starts the call frame with the keyword variables in order.
// Locals added later by zaMethodAddVar are placed behind them.
zaMethod *zaNewMethod(const char *name, slArray *keywords, const char *file, int line) {
    auto *method = static_cast<zaMethod *>(slMalloc(sizeof(zaMethod)));
    method->name = slStrdup(name ? name : "");
    method->file = slStrdup(file ? file : "");
    method->line = line;
    method->keywords = keywords ? keywords : slNewArray(0, 0);
    method->releaseSlotCount = -1;
    for (int i = 0; i < method->keywords->count; i++) {
        // Keywords too large for any frame (the parser refuses them first)
        // leave a frame that every call refuses as a stack overflow.
        if (!placeVariable(zaKeywordAt(method, i)->var, &method->frameSize)) {
            // A frame already at the limit also makes zaStorageFits refuse any later local, so no
            // offset beyond the limit is handed out.
            method->frameSize = kMaxStorageSize;
            break;
        }
    }
    method->frameSize = alignOffset(method->frameSize, 8);
    return method;
}

// Frees the method with its code, keywords and locals. callerVar needs no free of its own, because
// it points to one of the locals.
void zaFreeMethod(zaMethod *method) {
    if (!method) return;
    zaFreeKeywordEntryArray(method->keywords);
    zaFreeExpArray(method->code);
    for (slList *cell = method->locals; cell; cell = cell->next)
        zaFreeZaVar(static_cast<zaVar *>(cell->data));
    slListFree(method->locals);
    slFree(method->releaseSlots);
    slFree(method->keywordSlots);
    slFree(method->name);
    slFree(method->file);
    slFree(method);
}

// Searches locals and then keywords by variable name. zaMethodAddVar uses this to keep a new local
// from taking the name of either.
zaVar *zaFindLocal(const char *name, const zaMethod *method) {
    if (!name || !method) return nullptr;
    for (slList *cell = method->locals; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        if (!std::strcmp(var->name, name)) return var;
    }
    for (int i = 0; i < zaKeywordCount(method); i++) {
        zaVar *var = zaKeywordAt(method, i)->var;
        if (!std::strcmp(var->name, name)) return var;
    }
    return nullptr;
}

// Matches the keyword text a call is written with, not the name of the variable that receives the
// value, which zaFindLocal compares.
zaKeywordEntry *zaFindKeyword(const char *keyword, const zaMethod *method) {
    for (int i = 0; i < zaKeywordCount(method); i++) {
        zaKeywordEntry *entry = zaKeywordAt(method, i);
        if (!std::strcmp(entry->keyword, keyword)) return entry;
    }
    return nullptr;
}

slList *zaMethodAddVar(zaVar *var, zaMethod *method) {
    if (!var || !method || zaFindLocal(var->name, method)) return nullptr;
    if (!placeVariable(var, &method->frameSize)) return nullptr;
    // Prepending makes the list run from the newest local to the oldest, while offsets still rise
    // in declaration order.
    method->locals = slListPrepend(method->locals, var);
    if (!std::strcmp(var->name, "caller")) method->callerVar = var;
    return method->locals;
}

// Needed after the last zaMethodAddVar, since zaNewMethod rounded the frame for the keywords
// alone. A frame of 20 becomes 24, and a second call changes nothing.
int zaMethodAlignStack(zaMethod *method) {
    method->frameSize = alignOffset(method->frameSize, 8);
    return method->frameSize;
}

// Adds a method under its name, beside others of that name with different keyword counts. Answers
// -1, leaving the method with the caller, when the class has a variable so named. If two methods
// have the same count, lookups find the one stored first.
int zaStoreInstanceMethod(zaObject *object, const char *name, zaMethod *method) {
    zaSymbol *symbol = zaNsLookup(object->symbols, name);
    if (symbol && symbol->kind != SYM_METHODS) return -1;
    // The counter is shared by all classes because a new method here can change what descendants
    // find too. Without this step zaClassLookupsOf would go on answering from old lookups.
    gClassGeneration++;
    if (!symbol) {
        zaNsStore(object->symbols, name, SYM_METHODS, slListAppend(nullptr, method));
        return 0;
    }
    symbol->data = slListAppend(static_cast<slList *>(symbol->data), method);
    return 0;
}

// The method lookup up the class chain; *depth is the number of classes
// passed over before the search ended.
static zaMethod *findMethodUp(zaObject *object, const char *name, int minKeywords, int maxKeywords,
                              int *depth) {
    *depth = 0;
    for (; object; object = object->parent, ++*depth) {
        zaSymbol *symbol = zaNsLookup(object->symbols, name);
        // A class without the name is passed over, and so is one whose methods of that name all
        // have unsuitable keyword counts. The loop step still counts it in depth, so a method
        // found in the grandparent gives 2.
        if (!symbol) continue;
        if (symbol->kind != SYM_METHODS) return nullptr;
        for (slList *cell = static_cast<slList *>(symbol->data); cell; cell = cell->next) {
            auto *method = static_cast<zaMethod *>(cell->data);
            int count = zaKeywordCount(method);
            if (count >= minKeywords && count <= maxKeywords) return method;
        }
    }
    return nullptr;
}

// Finds a method by keyword range and, when instanceOut is given, moves it to the level that owns
// the method. On entry *instanceOut must be the level that belongs to object, since both chains
// are walked in step: depth 2 means two superInstance steps. It may move even when no method is
// found, so the result must be tested, not the instance.
zaMethod *zaFindInstanceMethodWithArgRange(zaObject *object, const char *name, int minKeywords,
                                           int maxKeywords, zaInstance **instanceOut) {
    int depth;
    zaMethod *method = findMethodUp(object, name, minKeywords, maxKeywords, &depth);
    if (instanceOut)
        for (; depth > 0 && *instanceOut; depth--) *instanceOut = (*instanceOut)->superInstance;
    return method;
}

zaMethod *zaFindInstanceMethod(zaObject *object, const char *name, int keywordCount,
                               zaInstance **instanceOut) {
    return zaFindInstanceMethodWithArgRange(object, name, keywordCount, keywordCount, instanceOut);
}

const zaClassLookups &zaClassLookupsOf(zaObject *object) {
    zaClassLookups &found = object->classLookups;
    // A new class has generation 0 while the counter starts at 1, so the first call always fills
    // the record. After that it is refilled only when some class has gained a variable or method.
    if (found.generation == gClassGeneration) return found;
    auto variable = [object](const char *name) {
        zaSymbol *symbol = zaObjectLookup(object, name, SYM_VARIABLE);
        return symbol ? static_cast<zaVar *>(symbol->data) : nullptr;
    };
    found.selfVar = variable("self");
    found.superVar = variable("super");
    // Only an init defined by this very class is recorded. The three methods below may come from
    // an ancestor, so each is kept with the number of levels to climb to its owner.
    found.ownInit = zaFindInstanceMethodNoSuper(object, "init", 0);
    int depth;
    found.iterate = findMethodUp(object, "iterate", 0, 0, &depth);
    found.iterateDepth = static_cast<uint16_t>(depth);
    found.postIterate = findMethodUp(object, "post-iterate", 0, 0, &depth);
    found.postIterateDepth = static_cast<uint16_t>(depth);
    found.destroy = findMethodUp(object, "destroy", 0, 0, &depth);
    found.destroyDepth = static_cast<uint16_t>(depth);
    found.generation = gClassGeneration;
    return found;
}

// Looks in the class alone, so null here does not mean that an ancestor lacks the method.
zaMethod *zaFindInstanceMethodNoSuper(zaObject *object, const char *name, int keywordCount) {
    zaSymbol *symbol = object ? zaNsLookup(object->symbols, name) : nullptr;
    if (!symbol || symbol->kind != SYM_METHODS) return nullptr;
    for (slList *cell = static_cast<slList *>(symbol->data); cell; cell = cell->next) {
        auto *method = static_cast<zaMethod *>(cell->data);
        if (zaKeywordCount(method) == keywordCount) return method;
    }
    return nullptr;
}

// Reports unused and shadowing variables of a complete class and marks methods that use none. It
// must run after the method bodies have set the used flags. The answer is 0 whatever is found, so
// warnings never stop a load.
int zaUnusedInstanceVarWarning(zaObject *object) {
    for (const auto &chain : object->symbols->buckets) {
        for (zaSymbol *symbol : chain) {
            if (symbol->kind != SYM_VARIABLE) continue;
            auto *var = static_cast<zaVar *>(symbol->data);
            // self and super are declared by zaNewObject, not by the script, so leaving them
            // unused is no cause for a warning.
            if (!var->used && strcmp(var->name, "super") && strcmp(var->name, "self"))
                slMessage(MSG_ALWAYS, "warning: unused class variable \"%s\" in class %s\n", var->name,
                          object->name);
        }
    }
    for (const auto &chain : object->symbols->buckets) {
        for (zaSymbol *symbol : chain) {
            if (symbol->kind != SYM_METHODS) continue;
            for (slList *cell = static_cast<slList *>(symbol->data); cell; cell = cell->next) {
                auto *method = static_cast<zaMethod *>(cell->data);
                int counter = 0;
                for (slList *local = method->locals; local; local = local->next) {
                    auto *var = static_cast<zaVar *>(local->data);
                    // The lookup climbs the class chain, so a local that hides an inherited
                    // variable is reported as well.
                    if (zaObjectLookup(object, var->name, SYM_VARIABLE))
                        slMessage(MSG_ALWAYS,
                                  "warning: local variable \"%s\" in method %s of class %s shadows instance "
                                  "variable of same name\n",
                                  var->name, method->name, object->name);
                    if (var->used)
                        counter++;
                    else if (strcmp(var->name, "caller"))
                        slMessage(MSG_ALWAYS,
                                  "warning: unused local variable \"%s\" in method %s of class %s\n",
                                  var->name, method->name, object->name);
                }
                for (int i = 0; i < zaKeywordCount(method); i++) {
                    zaVar *var = zaKeywordAt(method, i)->var;
                    if (var->used)
                        counter++;
                    else
                        slMessage(MSG_ALWAYS, "warning: unused keyword \"%s\" in method %s of class %s\n",
                                  var->name, method->name, object->name);
                }
                // Only used locals and keywords were counted, so a method qualifies when it
                // declares none or when all it declares are unused.
                if (counter == 0) method->noVariables = 1;
            }
        }
    }
    return 0;
}
namespace {
constexpr int kFirstClassLevelCapacity = 8;
// How far ahead of its walk a compaction fetches the records it renumbers.
constexpr int kClassCompactionLookahead = 8;

// Squeezes the holes out of a class's levels, keeping their order.
void compactClassLevels(zaObject *object) {
    // Holes fall at random, so the walk has no branch on them: every entry is
    // copied down, a hole's renumbering goes to `spare`, and only levels
    // advance the count. The records renumbered are asked for some entries
    // ahead, so their misses overlap (a hole asks for null, which costs
    // nothing).
    zaInstance spare{};
    // Counts the levels kept so far and is never above i, so writing at kept cannot overwrite an
    // entry not yet read. For A, hole, B the result is A, B with classSlot 1 and 2, and an end of
    // 2.
    int kept = 0;
    for (int i = 0; i < object->classLevelEnd; i++) {
        // The bound keeps the read of the pointer itself inside the used part of the array.
        if (i + kClassCompactionLookahead < object->classLevelEnd)
            __builtin_prefetch(object->classLevels[i + kClassCompactionLookahead], 1);
        zaInstance *level = object->classLevels[i];
        object->classLevels[kept] = level;
        (level ? level : &spare)->classSlot = kept + 1;
        kept += level != nullptr;
    }
    object->classLevelEnd = kept;
}
}  // namespace

// Each level is appended to its own class's levels; leaving leaves a hole, so
// neither touches another instance's record.
void oxAddToInstanceLists(zaRuntime *, zaInstance *instance) {
    // Enters every level of an instance, from the most derived to the root, in the list of that
    // level's class.
    for (zaInstance *level = instance; level; level = level->superInstance) {
        // A classSlot of 0 means not listed. Any other value means the level is already in, so a
        // repeated call adds nothing twice.
        if (level->classSlot) continue;
        zaObject *object = level->object;
        if (object->classLevelEnd == object->classLevelCapacity) {
            // End minus instanceCount is the number of holes. A full array of 8 with 6 live levels
            // has 2 holes, and 4 > 8 fails, so it grows to 16 instead of being squeezed.
            if ((object->classLevelEnd - object->instanceCount) * 2 > object->classLevelEnd)
                compactClassLevels(object);
            // Tested again because a compaction lowers the end and may have made the room needed.
            if (object->classLevelEnd == object->classLevelCapacity) {
                int capacity =
                    object->classLevelCapacity ? object->classLevelCapacity * 2 : kFirstClassLevelCapacity;
                object->classLevels = static_cast<zaInstance **>(
                    slRealloc(object->classLevels, sizeof(zaInstance *) * static_cast<size_t>(capacity)));
                object->classLevelCapacity = capacity;
            }
        }
        object->classLevels[object->classLevelEnd++] = level;
        // The end has just been advanced, so this stores the index plus one, leaving 0 free for
        // unlisted. An index also stays right when slRealloc moves the array.
        level->classSlot = object->classLevelEnd;
        object->instanceCount++;
    }
}

// Takes every level out of its class's list by its slot, with no search. A walk over classLevels
// has to expect null entries, and a removal during it may move the remaining ones.
void oxRemoveFromInstanceLists(zaRuntime *, zaInstance *instance) {
    for (zaInstance *level = instance; level; level = level->superInstance) {
        if (!level->classSlot) continue;
        zaObject *object = level->object;
        object->classLevels[level->classSlot - 1] = nullptr;
        level->classSlot = 0;
        object->instanceCount--;
        if (object->instanceCount == 0) {
            // The last one gone: the array goes too.
            slFree(object->classLevels);
            object->classLevels = nullptr;
            // Zero capacity makes the next oxAddToInstanceLists allocate afresh, starting at 8.
            object->classLevelEnd = object->classLevelCapacity = 0;
        } else if ((object->classLevelEnd - object->instanceCount) * 2 > object->classLevelEnd) {
            // Runs once holes outnumber live levels: with an end of 8, 4 live levels are left
            // alone, but at 3 the 5 holes give 10 > 8 and the end drops to 3. So many removals
            // must come first that the cost per removal stays small.
            compactClassLevels(object);
        }
    }
}

// Prints the listed count of each class. Instances are listed at every level, so one object of a
// derived class also counts for each of its ancestors.
void oxObjectAllocationReport(zaRuntime *engine) {
    slList *symbols = zaNsSymbolList(engine->objects);
    for (slList *cell = symbols; cell; cell = cell->next) {
        zaSymbol *symbol = static_cast<zaSymbol *>(cell->data);
        // Skipping aliases keeps a class from being reported twice.
        if (symbol->kind != SYM_CLASS) continue;
        zaObject *object = static_cast<zaObject *>(symbol->data);
        slMessage(MSG_ALWAYS, "class %s: %d objects allocated\n", object->name, object->instanceCount);
    }
    slListFree(symbols);
}

oxVersionRequirement *oxMakeVersionRequirement(float version, int versionOperator) {
    oxVersionRequirement *requirement =
        static_cast<oxVersionRequirement *>(slMalloc(sizeof(oxVersionRequirement)));
    requirement->version = version;
    requirement->versionOperator = versionOperator;
    return requirement;
}

// Tests version against the requirement, with version on the left: 2.5 against VR_GE 2.0 answers
// 1. No requirement at all is met by any version, while an unknown operator is reported and counts
// as not met.
int oxCheckVersionRequirement(float version, const oxVersionRequirement *requirement) {
    if (!requirement) return 1;
    float wanted = requirement->version;
    switch (requirement->versionOperator) {
        case VR_LT:
            return version < wanted;
        case VR_GT:
            return version > wanted;
        case VR_LE:
            return version <= wanted;
        case VR_GE:
            return version >= wanted;
        case VR_EQ:
            // The floats are compared exactly, with no tolerance, so both sides must hold the very
            // same value.
            return version == wanted;
        case VR_NE:
            return version != wanted;
        default:
            slMessage(MSG_ALWAYS, "unknown operator %d in oxCheckVersionRequirement\n",
                      requirement->versionOperator);
            return 0;
    }
}
