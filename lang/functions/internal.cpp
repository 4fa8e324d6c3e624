// The internal-function registry and the evaluation of internal-function
// calls. Arguments are evaluated left to right into 16 records on the C
// stack, converted to the declared types and released after the call, so
// functions may call back into the evaluator and be re-entered.
#include "lang/functions/internal.h"

#include <cstdarg>

#include "engine/engine.h"
#include "lang/evaluation.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

// The variable part of the argument list is the type code of each argument, closed by a 0 that
// every caller must supply. For example AT_STRING, AT_DOUBLE, 0 records two arguments. A name
// already in the namespace is refused with -1 and the earlier entry stays.
int zaNewZamoCall(zaNamespace *space, const char *name, zaInternalFunction function, int returnType, ...) {
    if (zaNsLookup(space, name)) {
        slMessage(0, "failed to initialize internal function \"%s\"\n", name);
        return -1;
    }
    auto *call = static_cast<zaCCall *>(slMalloc(sizeof(zaCCall)));
    call->name = slStrdup(name);
    call->function = function;
    call->returnType = static_cast<unsigned char>(returnType);
    va_list args;
    va_start(args, returnType);
    for (int type = va_arg(args, int); type != 0; type = va_arg(args, int)) {
        if (call->argCount >= kMaxInternalArguments) {
            slMessage(0, "internal function \"%s\" declares more than %d arguments\n", name,
                      kMaxInternalArguments);
            va_end(args);
            zaFreeCCall(call);
            return -1;
        }
        call->argTypes[call->argCount++] = static_cast<unsigned char>(type);
    }
    va_end(args);
    // Once stored, the record is reached through the namespace; when storing fails it still
    // belongs to this function and is freed here.
    if (!zaNsStore(space, name, SYM_INTERNAL_FUNCTION, call)) {
        zaFreeCCall(call);
        return -1;
    }
    return 0;
}

void zaFreeCCall(void *function) {
    auto *call = static_cast<zaCCall *>(function);
    if (!call) return;
    slFree(call->name);
    slFree(call);
}

int zaEvalCallFunc(zaCCallExp *call, zaInstance *caller, zaEval *result) {
    zaCCall *function = call->function;
    zaEval arguments[kMaxInternalArguments];
    int count = function->argCount;
    for (int i = 0; i < count; i++) {
        int status = zaEvalExp(static_cast<zaExp *>(call->arguments->data[i]), caller, &arguments[i]);
        if (status != 1) {
            // Slot i is released together with those before it, since the failed evaluation or
            // conversion was writing there; later slots were never filled.
            for (int j = 0; j <= i; j++) zaUnretainEval(&arguments[j]);
            return status;
        }
        unsigned char declared = function->argTypes[i];
        // The conversion works in place, with the same record as source and destination, and is
        // skipped when the type already matches.
        if (arguments[i].type != declared && zaToType(&arguments[i], declared, &arguments[i], caller) != 1) {
            zaEvalError(zaEngineOf(caller), 15,
                        "expected type \"%s\" for argument #%d to internal method \"%s\", got type \"%s\"",
                        zaTypeName(declared), i + 1, function->name, zaTypeName(arguments[i].type));
            for (int j = 0; j <= i; j++) zaUnretainEval(&arguments[j]);
            return -1;
        }
    }
    zaEvalSetNull(result);  // a function that fails early leaves nothing to release
    int status = function->function(arguments, result, caller);
    // The declared type overrides the one the function set, even after a failure; a declared type
    // of 0 leaves it alone.
    if (function->returnType != 0) result->type = function->returnType;
    for (int i = 0; i < count; i++) zaUnretainEval(&arguments[i]);
    return status;
}

// Frees the argument nodes and the call record but not call->function, which is the registered
// function that other call nodes may share.
void zaFreeCCallExp(zaCCallExp *call) {
    if (!call) return;
    zaFreeExpArray(call->arguments);
    slFree(call);
}

FILE *slGetLogFilePointer(zaInstance *instance) {
    oxEngine *engine = zaEngineOf(instance);
    return engine ? engine->logFile : nullptr;
}
