// Method calls and the call stack.
//
// Frames are carved top down from the engine's 16384-byte localStack; a call
// whose frame would begin below the area's start is refused, so the area is
// the recursion budget of calls with frames. Every call, with a frame or
// without one (methods that use no variables run directly), is also refused
// once the C stack is nearly full, so no call path recurses without bound. Each call pushes one zaCallRecord
// kept in the C frame of zaCallMethod and restores framePointer and topRecord on every exit path. A call site
// caches the method it found (and, for methods inherited from an ancestor, how far up the hierarchy it lies)
// together with the keyword positions, so a repeated call from the same site makes no name lookups; argument
// values live in records on the C stack of the caller.
#include <cstdint>
#include <cstring>
#include <vector>

#include "lang/evalList.h"
#include "lang/evaluation.h"
#include "lang/evaluationInternal.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

namespace {
constexpr int kInlineArguments = 8;

bool ownsSomething(const zaVarType *varType) {
    unsigned char type = varType->type == AT_ARRAY ? varType->arrayType : varType->type;
    switch (type) {
        case AT_STRING:
        case AT_LIST:
        case AT_DATA:
        case AT_HASH:
            return true;
        default:
            return false;
    }
}

// Works out which frame slots a release must visit (keywords first, then the
// locals), where each keyword's value goes and where the caller goes.
void prepareFrameTables(zaMethod *method) {
    std::vector<zaFrameSlot> slots;
    const int keywordCount = zaKeywordCount(method);
    if (keywordCount > 0)
        method->keywordSlots = static_cast<zaKeywordSlot *>(slMalloc(sizeof(zaKeywordSlot) * keywordCount));
    for (int i = 0; i < keywordCount; i++) {
        zaVar *var = zaKeywordAt(method, i)->var;
        method->keywordSlots[i] = {var->offset, var->varType->type};
        if (ownsSomething(var->varType)) slots.push_back({var->offset, var->varType});
    }
    for (slList *cell = method->locals; cell; cell = cell->next) {
        auto *var = static_cast<zaVar *>(cell->data);
        if (ownsSomething(var->varType)) slots.push_back({var->offset, var->varType});
    }
    method->callerOffset = method->callerVar && method->callerVar->used ? method->callerVar->offset : -1;
    method->keywordSlotCount = keywordCount;
    bool intKeywords = keywordCount <= kMaxIntArguments;
    for (int i = 0; i < keywordCount; i++)
        if (method->keywordSlots[i].type != AT_INT) intKeywords = false;
    method->intKeywordsOnly =
        intKeywords && slots.empty() && method->callerOffset < 0 && !method->noVariables;
    method->releaseSlotCount = static_cast<int>(slots.size());
    if (!slots.empty()) {
        method->releaseSlots = static_cast<zaFrameSlot *>(slMalloc(sizeof(zaFrameSlot) * slots.size()));
        std::memcpy(method->releaseSlots, slots.data(), sizeof(zaFrameSlot) * slots.size());
    }
}

// Stores an argument into its keyword's slot when it is of the declared type,
// owns nothing and fits a word (ints, doubles, objects, pointers): answers
// false, touching nothing, for everything else, which zaSetVariable stores
// with its conversions.
inline bool storePlainArgument(unsigned char *frame, const zaKeywordSlot &slot, const zaEval *argument) {
    if (argument->type != slot.type) return false;
    switch (slot.type) {
        case AT_INT:
        case AT_INSTANCE:
        case AT_POINTER:
            std::memcpy(frame + slot.offset, &argument->values, 4);
            return true;
        case AT_DOUBLE:
            std::memcpy(frame + slot.offset, &argument->values, 8);
            return true;
        default:
            return false;
    }
}

// Zeroes a new frame; frame sizes are multiples of 8, and most are a few
// words: those are cleared word by word (a loop the compiler would turn back
// into a memset call).
__attribute__((always_inline)) inline void clearFrame(unsigned char *frame, int frameSize) {
    const uint64_t zero = 0;
    switch (frameSize) {
        case 32:
            std::memcpy(frame + 24, &zero, 8);
            [[fallthrough]];
        case 24:
            std::memcpy(frame + 16, &zero, 8);
            [[fallthrough]];
        case 16:
            std::memcpy(frame + 8, &zero, 8);
            [[fallthrough]];
        case 8:
            std::memcpy(frame, &zero, 8);
            [[fallthrough]];
        case 0:
            return;
        default:
            std::memset(frame, 0, static_cast<size_t>(frameSize));
    }
}

void releaseFrame(zaMethod *method, unsigned char *frame) {
    for (int i = 0; i < method->releaseSlotCount; i++)
        zaReleaseVariableOfType(frame + method->releaseSlots[i].offset, method->releaseSlots[i].varType);
}

__attribute__((noinline)) void releaseArguments(zaEval *arguments, int count) {
    for (int i = 0; i < count; i++)
        if (zaEvalOwnsSomething(&arguments[i])) zaUnretainEval(&arguments[i]);
}

int stackOverflow(const zaInstance *level, const zaMethod *method) {
    slMessage(MSG_ALWAYS, "Stack overflow in class \"%s\" method \"%s\"\n", level->object->name,
              method->name);
    return -1;
}

int freedObjectError(zaInstance *level, const char *methodName) {
    zaEvalError(level->object->engine, ERR_FREED_INSTANCE,
                "method \"%s\" being called with freed object of class \"%s\" (%p)", methodName,
                level->object->name, static_cast<void *>(zaBaseInstance(level)));
    return -1;
}

// Stores argument `i` with zaSetVariable's conversions; on a failure (or a
// missing argument) reports it and releases the frame and the arguments.
// Out of line, as the caller store below, to keep the call path small.
__attribute__((noinline)) int storeArgument(zaInstance *level, zaMethod *method, unsigned char *frame, int i,
                                            zaEval *arguments, int argumentCount) {
    int status = i < argumentCount ? zaSetVariable(frame + method->keywordSlots[i].offset,
                                                   method->keywordSlots[i].type, &arguments[i], level)
                                   : -1;
    if (status != 1) {
        slMessage(MSG_ALWAYS, "Error evaluating keyword \"%s\" for method \"%s\"\n",
                  zaKeywordAt(method, i)->keyword, method->name);
        releaseFrame(method, frame);
        releaseArguments(arguments, argumentCount);
    }
    return status;
}

__attribute__((noinline)) int storeCaller(zaInstance *caller, zaInstance *level, zaMethod *method,
                                          unsigned char *frame, zaEval *arguments, int argumentCount) {
    zaEval callerValue;
    callerValue.type = AT_INSTANCE;
    callerValue.borrowed = 0;
    callerValue.values.instanceValue = caller;
    if (zaSetVariable(frame + method->callerOffset, AT_INSTANCE, &callerValue, level) == 1) return 1;
    zaEvalError(level->object->engine, ERR_INTERNAL, "could not set caller for method \"%s\"\n",
                method->name);
    releaseFrame(method, frame);
    releaseArguments(arguments, argumentCount);
    return -1;
}

// Steps 2 to 9 of a call: frame, arguments, caller, body, release. The
// arguments are released on every path. `result` comes in null: every entry
// sets it so before the arguments run. Inlined into the call-site path, so
// that a call from a call site nests as few C frames as it can: deep
// recursion pays for every frame in mispredicted returns.
__attribute__((always_inline)) inline int runMethod(zaInstance *caller, zaInstance *level, zaMethod *method,
                                                    zaEval *arguments, int argumentCount, zaEval *result) {
    zaRuntime *engine = level->object->engine;
    if (zaStopRequested()) {
        releaseArguments(arguments, argumentCount);
        return -2;
    }
    if (method->releaseSlotCount < 0) prepareFrameTables(method);
    char *entryFrame = engine->framePointer;
    char *previousFrame = entryFrame ? entryFrame : engine->localStack + kLocalStackSize;
    if (previousFrame - engine->localStack < method->frameSize || slStackNearlyFull()) {
        releaseArguments(arguments, argumentCount);
        return stackOverflow(level, method);
    }
    auto *frame = reinterpret_cast<unsigned char *>(previousFrame - method->frameSize);
    zaCallRecord record{level, method, engine->topRecord};
    engine->topRecord = &record;
    clearFrame(frame, method->frameSize);

    // Plain arguments own nothing: the arguments need a release only when
    // one took the general store (or was not stored at all).
    int keywordCount = method->keywordSlotCount;
    bool releaseNeeded = argumentCount > keywordCount;
    for (int i = 0; i < keywordCount; i++) {
        if (i < argumentCount && storePlainArgument(frame, method->keywordSlots[i], &arguments[i])) continue;
        releaseNeeded = true;
        int status = storeArgument(level, method, frame, i, arguments, argumentCount);
        if (status != 1) {
            engine->topRecord = record.previous;
            return status;
        }
    }
    if (method->callerOffset >= 0 &&
        storeCaller(caller, level, method, frame, arguments, argumentCount) != 1) {
        engine->topRecord = record.previous;
        return -1;
    }
    engine->framePointer = reinterpret_cast<char *>(frame);
    int status = 1;
    if (level->status == IS_ACTIVE && method->code)
        status = zaRunStatementsInline(method->code, level, result);
    if (method->releaseSlotCount > 0) releaseFrame(method, frame);
    if (releaseNeeded) releaseArguments(arguments, argumentCount);
    engine->framePointer = entryFrame;
    engine->topRecord = record.previous;
    return status == 0 ? 1 : status;
}

// A call of a method on a level that must still be live.
__attribute__((always_inline)) inline int callLive(zaInstance *caller, zaInstance *instance, zaMethod *method,
                                                   zaEval *arguments, int argumentCount, zaEval *result) {
    if (instance->status != IS_ACTIVE) {
        releaseArguments(arguments, argumentCount);
        return freedObjectError(instance, method->name);
    }
    return runMethod(caller, instance, method, arguments, argumentCount, result);
}
}  // namespace

int zaCallMethod(zaInstance *caller, zaInstance *instance, zaMethod *method, zaEval *arguments,
                 int argumentCount, zaEval *result) {
    zaEvalSetNull(result);
    return callLive(caller, instance, method, arguments, argumentCount, result);
}

int zaCallMethodByNameWithArgs(zaInstance *instance, const char *name, zaEval *arguments, int argumentCount,
                               zaEval *result) {
    zaEvalSetNull(result);
    zaInstance *level = instance;
    zaMethod *method = zaFindInstanceMethod(instance->object, name, argumentCount, &level);
    if (!method) {
        zaEvalError(instance->object->engine, ERR_UNKNOWN_METHOD,
                    "object type \"%s\" does not respond to method \"%s\"", instance->object->name, name);
        releaseArguments(arguments, argumentCount);
        return -1;
    }
    if (level->status != IS_ACTIVE) {
        releaseArguments(arguments, argumentCount);
        return freedObjectError(level, name);
    }
    return runMethod(nullptr, level, method, arguments, argumentCount, result);
}

int zaCallMethodByName(zaInstance *instance, const char *name, zaEval *result) {
    return zaCallMethodByNameWithArgs(instance, name, nullptr, 0, result);
}

// Finds the method for a call site on a target level, using and filling the
// site's caches. Answers the method and sets *levelOut, or null after an error.
__attribute__((noinline)) static zaMethod *lookupCallSite(zaMethodExp *call, zaInstance *target,
                                                          zaInstance **levelOut) {
    zaObject *targetClass = target->object;
    int argumentCount = call->arguments ? call->arguments->count : 0;
    if (call->cachedClass == targetClass) {
        *levelOut = target;
        return call->cachedMethod;
    }
    if (call->cachedTargetClass == targetClass && call->cachedMethod) {
        zaInstance *level = target;
        for (int i = 0; i < call->cachedLevelDepth && level; i++) level = level->superInstance;
        if (level) {
            *levelOut = level;
            return call->cachedMethod;
        }
    }
    zaInstance *level = target;
    zaMethod *method = zaFindInstanceMethod(targetClass, call->methodName, argumentCount, &level);
    zaRuntime *engine = targetClass->engine;
    if (!method || !level) {
        zaEvalError(engine, ERR_UNKNOWN_METHOD,
                    "object type \"%s\" does not respond to method \"%s\" with %d keywords",
                    targetClass->name, call->methodName, argumentCount);
        return nullptr;
    }
    // The positions are about to change: until they match again, the site
    // caches nothing.
    call->cachedClass = nullptr;
    call->cachedTargetClass = nullptr;
    for (int i = 0; i < argumentCount; i++) static_cast<zaKeyword *>(call->arguments->data[i])->position = -1;
    for (int k = 0; k < zaKeywordCount(method); k++) {
        zaKeywordEntry *entry = zaKeywordAt(method, k);
        bool matched = false;
        for (int i = 0; i < argumentCount && !matched; i++) {
            auto *argument = static_cast<zaKeyword *>(call->arguments->data[i]);
            if (argument->position == -1 && !std::strcmp(argument->keyword, entry->keyword)) {
                argument->position = k;
                matched = true;
            }
        }
        if (!matched) {
            zaEvalError(engine, ERR_MISSING_KEYWORD, "call to method \"%s\" missing keyword \"%s\"",
                        call->methodName, entry->keyword);
            return nullptr;
        }
    }
    for (int i = 0; i < argumentCount; i++) {
        auto *argument = static_cast<zaKeyword *>(call->arguments->data[i]);
        if (argument->position == -1) {
            zaEvalError(engine, ERR_UNKNOWN_KEYWORD, "unknown keyword \"%s\" in call to method \"%s\"",
                        argument->keyword, call->methodName);
            return nullptr;
        }
    }
    // Cache only a successful match, so a later call never runs on stale
    // positions.
    call->cachedMethod = method;
    call->cachedClass = level->object;
    int depth = 0;
    for (zaInstance *walk = target; walk && walk != level; walk = walk->superInstance) depth++;
    call->cachedTargetClass = targetClass;
    call->cachedLevelDepth = depth;
    *levelOut = level;
    return method;
}

// Evaluates a call's arguments in the calling instance's context, each into
// the slot of the keyword it matched, then runs the method. The keyword
// positions are `method`'s, read before any argument runs: an argument may
// reach this same call site on an instance of another class, whose lookup
// rewrites the site's positions for that class's method.
__attribute__((always_inline)) static inline int evalArgumentsAndCall(zaMethodExp *call, zaInstance *instance,
                                                                      zaInstance *level, zaMethod *method,
                                                                      zaEval *arguments, int *positions,
                                                                      zaEval *result) {
    int argumentCount = call->arguments ? call->arguments->count : 0;
    for (int i = 0; i < argumentCount; i++)
        positions[i] = static_cast<zaKeyword *>(call->arguments->data[i])->position;
    // The grammar keeps a call's arguments last-written first: walking the
    // array backwards evaluates them in the order they are written. Every
    // evaluation sets its record, failing or not, so a failure releases the
    // records from the failing argument on.
    for (int i = argumentCount - 1; i >= 0; i--) {
        auto *argument = static_cast<zaKeyword *>(call->arguments->data[i]);
        int status = zaEvalOperand(argument->expression, instance, &arguments[positions[i]]);
        if (status != 1) {
            if (!zaStopRequested())
                slMessage(MSG_ALWAYS, "Error evaluating keyword \"%s\" for method \"%s\"\n",
                          argument->keyword, call->methodName);
            for (int j = i; j < argumentCount; j++) {
                zaEval *evaluated = &arguments[positions[j]];
                if (zaEvalOwnsSomething(evaluated)) zaUnretainEval(evaluated);
            }
            return status;
        }
    }
    return callLive(instance, level, method, arguments, argumentCount, result);
}

// The same for calls with more arguments than the records kept on the stack.
__attribute__((noinline)) static int evalManyArgumentsAndCall(zaMethodExp *call, zaInstance *instance,
                                                              zaInstance *level, zaMethod *method,
                                                              zaEval *result) {
    std::vector<zaEval> arguments(static_cast<size_t>(call->arguments->count));
    std::vector<int> positions(static_cast<size_t>(call->arguments->count));
    return evalArgumentsAndCall(call, instance, level, method, arguments.data(), positions.data(), result);
}

__attribute__((always_inline)) static inline int callOnInstance(zaMethodExp *call, zaInstance *targetLevel,
                                                                zaInstance *instance, zaEval *result);
static int callOnLevel(zaMethodExp *call, zaInstance *targetLevel, zaInstance *instance, zaEval *result);

int zaRealEvalMethodCall(zaMethodExp *call, zaEval *target, zaInstance *instance, zaEval *result) {
    zaEvalSetNull(result);
    if (target->type != AT_INSTANCE) {
        zaEvalError(zaEngineOf(instance), ERR_TYPE, "method \"%s\" called with non-object expression",
                    call->methodName);
        return -1;
    }
    zaInstance *targetLevel = target->values.instanceValue;
    if (!targetLevel) {
        zaRuntime *engine = zaEngineOf(instance);
        if (target->values.instanceValue.handle)
            zaEvalError(engine, ERR_FREED_INSTANCE, "method \"%s\" being called with freed object",
                        call->methodName);
        else
            zaEvalError(engine, ERR_NULL_INSTANCE, "method \"%s\" called with uninitialized object",
                        call->methodName);
        return -1;
    }
    return callOnInstance(call, targetLevel, instance, result);
}

// The call on a live target instance (any level of it).
__attribute__((always_inline)) static inline int callOnInstance(zaMethodExp *call, zaInstance *targetLevel,
                                                                zaInstance *instance, zaEval *result) {
    if (targetLevel->status != IS_ACTIVE) return freedObjectError(targetLevel, call->methodName);
    // A site that last called this very class calls the same method on the
    // same level; anything else looks it up.
    zaInstance *level = targetLevel;
    zaMethod *method = call->cachedMethod;
    if (call->cachedClass != targetLevel->object) {
        method = lookupCallSite(call, targetLevel, &level);
        if (!method) return -1;
    }

    if (method->noVariables) {
        if (zaStopRequested()) return -2;
        if (level->status != IS_ACTIVE) return 1;
        if (slStackNearlyFull()) return stackOverflow(level, method);
        int status = zaRunStatementsInline(method->code, level, result);
        return status == 0 ? 1 : status;
    }

    int argumentCount = call->arguments ? call->arguments->count : 0;
    if (argumentCount > kInlineArguments)
        return evalManyArgumentsAndCall(call, instance, level, method, result);
    zaEval arguments[kInlineArguments];
    int positions[kInlineArguments];
    return evalArgumentsAndCall(call, instance, level, method, arguments, positions, result);
}

// callOnInstance out of line.
__attribute__((noinline)) static int callOnLevel(zaMethodExp *call, zaInstance *targetLevel,
                                                 zaInstance *instance, zaEval *result) {
    return callOnInstance(call, targetLevel, instance, result);
}

// A call of a method marked intKeywordsOnly from a site marked intArguments
// that last called this very class, on a live level, from an active
// instance: the arguments are computed as ints, in written order, and stored
// straight into the new frame, with no value records to fill, test or
// release. The steps and their order are runMethod's. Whatever the int fast
// path declines (a zero divisor) leaves the call to the general path, which
// evaluates the arguments again: int leaves have no side effects. Out of line
// and reached by a tail call, so that the call path keeps one C frame.
__attribute__((noinline)) static int callWithIntArguments(zaMethodExp *call, zaInstance *instance,
                                                          zaInstance *level, zaMethod *method,
                                                          zaEval *result) {
    int values[kMaxIntArguments];
    const int count = method->keywordSlotCount;  // the call's argument count, once the site matched
    for (int i = count - 1; i >= 0; i--) {
        auto *argument = static_cast<zaKeyword *>(call->arguments->data[i]);
        if (!zaIntOperandValue(argument->expression, instance, &values[argument->position]))
            return callOnLevel(call, level, instance, result);
    }
    zaRuntime *engine = level->object->engine;
    if (zaStopRequested()) return -2;
    char *entryFrame = engine->framePointer;
    char *previousFrame = entryFrame ? entryFrame : engine->localStack + kLocalStackSize;
    if (previousFrame - engine->localStack < method->frameSize || slStackNearlyFull())
        return stackOverflow(level, method);
    auto *frame = reinterpret_cast<unsigned char *>(previousFrame - method->frameSize);
    zaCallRecord record{level, method, engine->topRecord};
    engine->topRecord = &record;
    clearFrame(frame, method->frameSize);
    for (int k = 0; k < count; k++) std::memcpy(frame + method->keywordSlots[k].offset, &values[k], 4);
    engine->framePointer = reinterpret_cast<char *>(frame);
    int status = 1;
    if (level->status == IS_ACTIVE && method->code)
        status = zaRunStatementsInline(method->code, level, result);
    engine->framePointer = entryFrame;
    engine->topRecord = record.previous;
    return status == 0 ? 1 : status;
}

// A call on a list: the method runs on each element in order and the value
// is the last call's. The calls may change the list, so a snapshot of its
// elements is walked.
__attribute__((noinline)) static int callOnEveryElement(zaMethodExp *call, zaEval *target,
                                                        zaInstance *instance, zaEval *result) {
    std::vector<zaEval> elements;
    if (zaEvalList *list = target->values.listValue)
        for (zaEvalListEntry *entry = list->start; entry; entry = entry->next) {
            zaEval copy;
            zaCopyEval(&entry->value, &copy);
            elements.push_back(copy);
        }
    int status = 1;
    size_t i = 0;
    for (; i < elements.size(); i++) {
        if (i > 0) zaUnretainEval(result);
        status = zaRealEvalMethodCall(call, &elements[i], instance, result);
        zaUnretainEval(&elements[i]);
        if (status != 1) {
            i++;
            break;
        }
    }
    for (; i < elements.size(); i++) zaUnretainEval(&elements[i]);
    zaUnretainEval(target);
    return status;
}

// A call whose target is any other expression, or an object variable, super
// or self that names no live level (for their messages).
__attribute__((noinline)) static int callOnExpression(zaMethodExp *call, zaInstance *instance,
                                                      zaEval *result) {
    zaEval target;
    int status = zaEvalExp(call->objectExp, instance, &target);
    if (status != 1) {
        zaUnretainEval(&target);
        return status;
    }
    if (target.type == AT_INSTANCE) return zaRealEvalMethodCall(call, &target, instance, result);
    if (target.type == AT_LIST) return callOnEveryElement(call, &target, instance, result);
    zaEvalError(zaEngineOf(instance), ERR_TYPE,
                "Method \"%s\" called for an expression that is neither an object nor a list",
                call->methodName);
    zaUnretainEval(&target);
    return -1;
}

int zaEvalMethodCall(zaMethodExp *call, zaInstance *instance, zaEval *result) {
    // A target held in an object variable (self, most often) is read in
    // place; a null or freed one takes the general path for its message.
    // So is a call through super (or self): the running level's parent level
    // (or its most derived level) is the target.
    zaExp *objectExp = call->objectExp;
    zaInstance *targetLevel = nullptr;
    if (objectExp && instance && instance->status == IS_ACTIVE) {
        if (objectExp->type == ET_LOAD) {
            const auto *load = static_cast<const zaLoadExp *>(objectExp->values.pointerValue);
            if (load->type == AT_INSTANCE) {
                zaInstanceRef target;
                std::memcpy(&target.handle, zaVariableBase(load->local, instance) + load->offset, 4);
                // The running level's own handle (self, in a method of the
                // most derived class) names the running level, which is live.
                targetLevel = target.handle == instance->handle ? instance : target.get();
            }
        } else if (objectExp->type == ET_SUPER) {
            targetLevel = instance->superInstance;
        } else if (objectExp->type == ET_SELF) {
            targetLevel = zaBaseInstance(instance);
        }
    }
    if (targetLevel) {
        zaEvalSetNull(result);
        zaMethod *method = call->cachedMethod;
        if (call->cachedClass == targetLevel->object && targetLevel->status == IS_ACTIVE &&
            method->intKeywordsOnly && call->intArguments)
            return callWithIntArguments(call, instance, targetLevel, method, result);
        return callOnLevel(call, targetLevel, instance, result);
    }
    return callOnExpression(call, instance, result);
}

// ---- stack trace ----

int zaStackTraceFrame(const zaCallRecord *record) {
    if (!record) return 0;
    int number = zaStackTraceFrame(record->previous);
    slMessage(MSG_ALWAYS, "%d) %s (%p) %s (line %d of \"%s\")\n", number, record->instance->object->name,
              static_cast<void *>(record->instance), record->method->name, record->method->line,
              record->method->file);
    return number + 1;
}

void zaStackTrace(zaRuntime *engine) {
    slMessage(MSG_ALWAYS, "orvex engine tack trace:\n");
    zaStackTraceFrame(engine->topRecord);
}
