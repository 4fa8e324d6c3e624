// The internal-function registry. Internal functions are native entry points
// that scripts call by name; each is registered once with its declared
// argument and result types into the engine's internalFunctions namespace
// (symbols of kind SYM_INTERNAL_FUNCTION), which owns the records. A call
// evaluates its arguments left to right into caller-owned records, converts
// each to the declared type, calls the function and releases the arguments.
#pragma once

#include "lang/expression.h"
#include "lang/namespace.h"
#include "lang/zaEval.h"

constexpr int kMaxInternalArguments = 16;

// Every internal function: converted arguments, the caller's result record,
// the calling instance; answers 1, or -1 after reporting an error.
using zaInternalFunction = int (*)(zaEval *arguments, zaEval *result, zaInstance *caller);

struct zaCCall {
    unsigned char argCount;
    unsigned char argTypes[kMaxInternalArguments];
    unsigned char returnType;
    zaInternalFunction function;
    char *name;
};

// Registers `function` under `name`; the argument types follow the result
// type and the list ends with 0. Answers 0, or -1 when the name is taken.
int zaNewZamoCall(zaNamespace *space, const char *name, zaInternalFunction function, int returnType, ...);

// Frees a record and its name (the namespace element destructor).
void zaFreeCCall(void *function);

int zaEvalCallFunc(zaCCallExp *call, zaInstance *caller, zaEval *result);
void zaFreeCCallExp(zaCCallExp *call);

FILE *slGetLogFilePointer(zaInstance *instance);
