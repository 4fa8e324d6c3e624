// The internal-function call convention and registry. Internal functions are
// native entry points that scripts call by name; each is registered once with
// its declared argument and result types into the runtime's internalFunctions
// namespace (symbols of kind SYM_INTERNAL_FUNCTION), which owns the records. A
// call evaluates its arguments left to right into caller-owned records,
// converts each to the declared type, calls the function and releases the
// arguments. The function tables themselves live in lang/functions/.
//
// Native records reach functions as pointer values carrying handles (see
// util/handle.h). A pointer argument is declared with the kind of record it
// must name, zaHandleType(SK_LINK) (or zaNullableHandleType(SK_LINK) where a
// null is allowed) in place of AT_POINTER, and the registry checks it before
// the function runs: a null, freed or wrong-kind handle is an evaluation
// error naming the function and the expected kind, so the function never
// sees a record of the wrong kind. Inside, zaHandleArg<slLink>(arguments[i])
// gives the record; zaHandleEval(SK_LINK, link) makes a result.
#pragma once

#include "lang/expression.h"
#include "lang/namespace.h"
#include "lang/zaEval.h"

constexpr int kMaxInternalArguments = 16;

// Declared types of handle arguments (and results): above every AT_ code,
// so they pass through zaNewZamoCall's type list.
constexpr int kHandleTypeFlag = 0x100;
constexpr int kNullableHandleFlag = 0x200;
constexpr int zaHandleType(uint8_t kind) {
    return kHandleTypeFlag | kind;
}
constexpr int zaNullableHandleType(uint8_t kind) {
    return kHandleTypeFlag | kNullableHandleFlag | kind;
}

// Every internal function: converted arguments, the caller's result record,
// the calling instance; answers 1, or -1 after reporting an error.
using zaInternalFunction = int (*)(zaEval *arguments, zaEval *result, zaInstance *caller);

struct zaCCall {
    unsigned char argCount;
    unsigned char argTypes[kMaxInternalArguments];
    unsigned char returnType;
    zaInternalFunction function;
    char *name;
    // The kind each handle argument must name (SK_FREE: not a checked
    // handle, a plain AT_POINTER accepts any handle), the arguments that may
    // be null (bit i), and the kind a handle result names.
    unsigned char argKinds[kMaxInternalArguments];
    uint16_t nullableArgs;
    unsigned char returnKind;
};

// The record a checked handle argument names (the registry has checked its
// kind; a function that calls back into the evaluator before using it may
// find it freed, and then gets null).
template <class T>
inline T *zaHandleArg(const zaEval &argument) {
    uint32_t handle = argument.values.handleValue;
    return slHandleGet<T>(handle, slHandleKindOf(handle));
}

// Registers `function` under `name`; the argument types (AT_ codes or
// zaHandleType/zaNullableHandleType) follow the result type and the list ends
// with 0. Answers 0, or -1 when the name is taken or a type is not one of
// those.
int zaNewZamoCall(zaNamespace *space, const char *name, zaInternalFunction function, int returnType, ...);

// Frees a record and its name (the namespace element destructor).
void zaFreeCCall(void *function);

// Converts argument `index` (from 0) of a call in place to its declared type
// and checks a handle argument; answers 1, or -1 after reporting the error.
int zaPrepareArgument(const zaCCall *function, int index, zaEval *argument, zaInstance *caller);

int zaEvalCallFunc(zaCCallExp *call, zaInstance *caller, zaEval *result);

// Calls a function on argument values made by native code (argCount of them,
// owned by the call): each is prepared in order as a call in a script would
// prepare it, and all are released whatever the outcome.
int zaCallInternalFunction(const zaCCall *function, zaEval *arguments, zaEval *result, zaInstance *caller);
void zaFreeCCallExp(zaCCallExp *call);
