// The internal-function registry and the evaluation of internal-function
// calls. Arguments are evaluated left to right into 16 records on the C
// stack, converted to the declared types and released after the call, so
// functions may call back into the evaluator and be re-entered.
#include "lang/ccall.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "lang/evaluation.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {
// Splits a declared type into its AT_ code and handle kind; false for a
// value that is neither an AT_ code nor a handle type.
bool declaredType(int declared, unsigned char *type, unsigned char *kind, bool *nullable) {
    *kind = SK_FREE;
    *nullable = false;
    if (declared & kHandleTypeFlag) {
        int handleKind = declared & 0xff;
        if ((declared & ~(kHandleTypeFlag | kNullableHandleFlag | 0xff)) || handleKind == SK_FREE ||
            handleKind >= SK_KIND_COUNT)
            return false;
        *type = AT_POINTER;
        *kind = static_cast<unsigned char>(handleKind);
        *nullable = declared & kNullableHandleFlag;
        return true;
    }
    if (declared < 0 || declared > AT_HASH) return false;
    *type = static_cast<unsigned char>(declared);
    return true;
}

// "a" or "an" before a kind name.
const char *article(const char *name) {
    return std::strchr("aeiou", name[0]) ? "an" : "a";
}

// A handle argument must name a live record of the declared kind (or be null
// where that is allowed); answers 1, or -1 after reporting the error.
int checkHandleArg(const zaCCall *function, int index, const zaEval *argument, zaInstance *caller) {
    unsigned char expected = function->argKinds[index];
    if (expected == SK_FREE) return 1;
    uint32_t handle = argument->values.handleValue;
    uint8_t kind = slHandleKindOf(handle);
    if (handle ? kind == expected : (function->nullableArgs >> index) & 1) return 1;
    std::string got = !handle ? "a null pointer" : kind == SK_FREE ? "a freed handle" : "";
    if (got.empty()) got = std::string(article(slHandleKindName(kind))) + " " + slHandleKindName(kind);
    const char *name = slHandleKindName(expected);
    zaEvalError(zaEngineOf(caller), ERR_TYPE, "%s: argument %d must be %s %s, got %s", function->name,
                index + 1, article(name), name, got.c_str());
    return -1;
}
}  // namespace

int zaNewZamoCall(zaNamespace *space, const char *name, zaInternalFunction function, int returnType, ...) {
    if (zaNsLookup(space, name)) {
        slMessage(MSG_ALWAYS, "failed to initialize internal function \"%s\"\n", name);
        return -1;
    }
    if (!space || !name) return -1;  // refused as a store would refuse them
    // The record and its name in one block, freed together (zaFreeCCall).
    const size_t nameBytes = std::strlen(name) + 1;
    auto *call = static_cast<zaCCall *>(slMalloc(sizeof(zaCCall) + nameBytes));
    call->name = reinterpret_cast<char *>(call + 1);
    std::memcpy(call->name, name, nameBytes);
    call->function = function;
    bool nullable = false;
    if (!declaredType(returnType, &call->returnType, &call->returnKind, &nullable)) {
        slMessage(MSG_ALWAYS, "internal function \"%s\" declares an unknown result type %d\n", name,
                  returnType);
        zaFreeCCall(call);
        return -1;
    }
    va_list args;
    va_start(args, returnType);
    for (int type = va_arg(args, int); type != 0; type = va_arg(args, int)) {
        if (call->argCount >= kMaxInternalArguments) {
            slMessage(MSG_ALWAYS, "internal function \"%s\" declares more than %d arguments\n", name,
                      kMaxInternalArguments);
            va_end(args);
            zaFreeCCall(call);
            return -1;
        }
        int index = call->argCount;
        if (!declaredType(type, &call->argTypes[index], &call->argKinds[index], &nullable)) {
            slMessage(MSG_ALWAYS, "internal function \"%s\" declares an unknown type %d for argument %d\n",
                      name, type, index + 1);
            va_end(args);
            zaFreeCCall(call);
            return -1;
        }
        if (nullable) call->nullableArgs |= static_cast<uint16_t>(1u << index);
        call->argCount++;
    }
    va_end(args);
    zaNsAdd(space, name, SYM_INTERNAL_FUNCTION, call);
    return 0;
}

void zaFreeCCall(void *function) {
    slFree(function);
}

int zaPrepareArgument(const zaCCall *function, int index, zaEval *argument, zaInstance *caller) {
    unsigned char declared = function->argTypes[index];
    if (argument->type != declared && zaToType(argument, declared, argument, caller) != 1) {
        zaEvalError(zaEngineOf(caller), ERR_TYPE,
                    "expected type \"%s\" for argument #%d to internal method \"%s\", got type \"%s\"",
                    zaTypeName(declared), index + 1, function->name, zaTypeName(argument->type));
        return -1;
    }
    return checkHandleArg(function, index, argument, caller);
}

namespace {
// Calls a function on prepared arguments and releases them.
int callPrepared(const zaCCall *function, zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaEvalSetNull(result);  // a function that fails early leaves nothing to release
    int status = function->function(arguments, result, caller);
    if (function->returnType != 0) result->type = function->returnType;
    for (int i = 0; i < function->argCount; i++) zaUnretainEval(&arguments[i]);
    return status;
}
}  // namespace

int zaEvalCallFunc(zaCCallExp *call, zaInstance *caller, zaEval *result) {
    zaCCall *function = call->function;
    zaEval arguments[kMaxInternalArguments];
    for (int i = 0; i < function->argCount; i++) {
        int status = zaEvalExp(static_cast<zaExp *>(call->arguments->data[i]), caller, &arguments[i]);
        if (status == 1 && zaPrepareArgument(function, i, &arguments[i], caller) != 1) status = -1;
        if (status != 1) {
            for (int j = 0; j <= i; j++) zaUnretainEval(&arguments[j]);
            return status;
        }
    }
    return callPrepared(function, arguments, result, caller);
}

int zaCallInternalFunction(const zaCCall *function, zaEval *arguments, zaEval *result, zaInstance *caller) {
    for (int i = 0; i < function->argCount; i++) {
        if (zaPrepareArgument(function, i, &arguments[i], caller) != 1) {
            for (int j = 0; j < function->argCount; j++) zaUnretainEval(&arguments[j]);
            return -1;
        }
    }
    return callPrepared(function, arguments, result, caller);
}

void zaFreeCCallExp(zaCCallExp *call) {
    if (!call) return;
    zaFreeExpArray(call->arguments);
    slFree(call);
}
