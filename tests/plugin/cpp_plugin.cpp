// A plugin in C++ that registers its function the way the built-in tables do,
// through the registry and the runtime record (lang/functions/internal.h),
// all resolved against the runner's exported functions. Loaded by
// tests/plugin/plugin.tz.
#include "lang/functions/internal.h"
#include "util/memory.h"
#include "util/text.h"

extern "C" void testCppPluginEntry(zaNamespace *functions);

namespace {
// The name of the simulation's Controller class.
int controllerName(zaEval *, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = slStrdup(engine && engine->controllerName ? engine->controllerName : "");
    return 1;
}
}  // namespace

void testCppPluginEntry(zaNamespace *functions) {
    zaNewZamoCall(functions, "testCppPluginController", controllerName, AT_STRING, 0);
}
