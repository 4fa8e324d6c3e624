// The evaluator: statements and expressions, variable access, method calls
// and the error record.
//
// Status protocol of every evaluation function: 1 go on; 0 a `return` ran
// (the result holds the value); -1 failed, reported but not yet located; -2
// failed, reported and located. The statement sequence that sees -1 prints the
// failing statement's file and line once and passes -2 upwards.
//
// Result records belong to the caller: zaEvalExp first sets the result to an
// owned AT_NULL, and whatever owned value a node leaves there is the caller's
// to release. Temporaries a node evaluates for itself it releases itself.
#pragma once

#include <csignal>

#include "lang/errorCodes.h"
#include "lang/expression.h"
#include "lang/object.h"
#include "lang/zaEval.h"

struct zaRuntime;

// One running method call, kept in the caller's own storage for the call.
struct zaCallRecord {
    zaInstance *instance;
    zaMethod *method;
    zaCallRecord *previous;
};

// Set (from a signal handler, so a plain flag) to stop the running code at
// once: every loop turn and every method call checks it and, once set, fails
// with -2 and no message, so the whole evaluation unwinds and no further
// method runs. Cleared only by zaClearStopRequest.
extern volatile sig_atomic_t gZaStopRequested;
inline bool zaStopRequested() {
    return gZaStopRequested != 0;
}
inline void zaClearStopRequest() {
    gZaStopRequested = 0;
}

int zaEvalExp(zaExp *node, zaInstance *instance, zaEval *result);
int zaEvalArray(slArray *statements, zaInstance *instance, zaEval *result);

void zaEvalError(zaRuntime *engine, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));

int zaLoadVariable(void *address, unsigned char type, zaEval *result, zaInstance *instance);
int zaSetVariable(void *address, unsigned char type, zaEval *value, zaInstance *instance);
// Releases what a variable slot owns (string text, list/data/hash count,
// pointer entry) and clears the slot. Objects, numbers and vectors need
// nothing; the slot is zeroed either way.
void zaReleaseVariable(void *address, unsigned char type);

// Method calls.
int zaCallMethod(zaInstance *caller, zaInstance *instance, zaMethod *method, zaEval *arguments,
                 int argumentCount, zaEval *result);
int zaCallMethodByNameWithArgs(zaInstance *instance, const char *name, zaEval *arguments, int argumentCount,
                               zaEval *result);
int zaCallMethodByName(zaInstance *instance, const char *name, zaEval *result);
int zaEvalMethodCall(zaMethodExp *call, zaInstance *instance, zaEval *result);
int zaRealEvalMethodCall(zaMethodExp *call, zaEval *target, zaInstance *instance, zaEval *result);
void zaStackTrace(zaRuntime *engine);
int zaStackTraceFrame(const zaCallRecord *record);

// Runs a statement on the instance in a new frame of the method (its locals
// get a place there): the evaluation status, -2 once the error is located.
int zaRunStatement(zaExp *statement, zaInstance *instance, zaMethod *method);
