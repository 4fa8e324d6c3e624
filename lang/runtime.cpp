// The language's runtime record: the error names, the first-error record of
// parse errors, the Controller name, defines and the log stream.
#include "lang/runtime.h"

#include <cstdarg>
#include <cstdio>

#include "lang/object.h"
#include "lang/zaEval.h"
#include "lang/zamolex.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

// in-step-with: zaErrorCode
const char *const gErrorNames[ERR_CODE_COUNT + 1] = {
    "No Error",
    "Parse Error",
    "Syntax Error",
    "Internal Error",
    "Unknown Symbol Error",
    "Unknown Function Error",
    "Unknown Object Error",
    "Redefinition Error",
    "Type Error",
    "Function Prototype Error",
    "No Controller Error",
    "Incompatible File Version",
    "Unknown Controller Error",
    "Simulation Triggered Error",
    "Internal Error",
    "Type Error",
    "Array Error",
    "Conversion Error",
    "Freed Instance Error",
    "NULL Instance Error",
    "Math Error",
    "Simulation Error",
    "Bounds Error",
    "Unknown Object Error",
    "Unknown Method Error",
    "Unknown Keyword Error",
    "Missing Keyword Error",
    "File Not Found",
    nullptr,
};

void zaClearTextError() {}

// The first error wins: errorType 0 means nothing is recorded yet, so only that call fills the
// record and prints the error's name. Later errors are printed without a name and leave the record
// untouched.
void zaParseError(zaRuntime *runtime, int code, const char *format, ...) {
    const char *file = yyfile ? yyfile : "";
    va_list ap;
    va_start(ap, format);
    if (runtime && runtime->errorType == 0) {
        runtime->errorType = static_cast<unsigned char>(code);
        // The record holds its own copy of the file name, so it stays valid when yyfile changes; a
        // copy from before is released first.
        slFree(runtime->errorFile);
        runtime->errorFile = slStrdup(file);
        runtime->errorLine = lineno;
        std::vsnprintf(runtime->errorMessage, sizeof runtime->errorMessage, format, ap);
        // The range check keeps an unlisted code from indexing outside gErrorNames or reaching its
        // closing null entry.
        const char *name = code >= 0 && code < ERR_CODE_COUNT ? gErrorNames[code] : "Unknown Error";
        slMessage(MSG_ALWAYS, "%s: %s", name, runtime->errorMessage);
    } else {
        // Formatted into a local buffer because errorMessage still holds the first error. As
        // there, a text over 4095 characters is cut.
        char message[kErrorMessageSize];
        std::vsnprintf(message, sizeof message, format, ap);
        slMessage(MSG_ALWAYS, "%s", message);
    }
    va_end(ap);
    slMessage(MSG_ALWAYS, " at line %d of file \"%s\"", lineno, file);
    slMessage(MSG_ALWAYS, "\n");
}

// The first name stays in force: a second call changes nothing but the error record and answers
// -1. The runtime keeps its own copy of className and must not be null here.
int oxSetEngineController(zaRuntime *runtime, const char *className) {
    if (runtime->controllerName) {
        zaParseError(runtime, ERR_REDEFINITION, "Redefinition of \"Controller\" object");
        return -1;
    }
    runtime->controllerName = slStrdup(className);
    return 0;
}

// Takes void * to fit a namespace's element destructor; null is accepted. A string or matrix is
// freed without looking at `borrowed`, so a define must own its value.
void zaFreeDefine(void *define) {
    zaEval *value = static_cast<zaEval *>(define);
    if (!value) return;
    if (value->type == AT_STRING) slFree(value->values.stringValue);
    if (value->type == AT_MATRIX) slFree(value->values.matrixValue);
    slFree(value);
}

// Null comes back both for an instance without a runtime and for a runtime with no log open, so
// callers test the result before writing.
FILE *slGetLogFilePointer(zaInstance *instance) {
    zaRuntime *runtime = zaEngineOf(instance);
    return runtime ? runtime->logFile : nullptr;
}
