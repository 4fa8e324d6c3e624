// Loading plugin libraries with the platform's dynamic loader.
#include "engine/plugins.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "engine/orvex_plugin.h"
#include "lang/ccall.h"
#include "lang/evaluation.h"
#include "lang/object.h"
#include "util/error.h"
#include "util/library.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/text.h"

// The record is made only after the library has opened and its entry function has run, so an entry
// in the plugins list has a handle to close. A failure at either step leaves the list as it was.
int zaEngineAddDlPlugin(const char *fileName, const char *entryName, oxEngine *engine) {
    char *found = oxFindFile(engine, fileName, nullptr);
    if (!found) {
        slMessage(MSG_ALWAYS, "unable to locate file \"%s\"\n", fileName);
        return -1;
    }
    // The loader searches its library path for a name without a slash; the
    // file found here is meant, so it gets one.
    std::string path = std::strchr(found, '/') ? found : std::string("./") + found;
    // The path string holds its own copy by now, so the found text can go before the load. A file
    // found as "my.so" is opened as "./my.so", while "lib/my.so" is passed unchanged.
    slFree(found);
    void *handle = zaDlLoadPlugin(path.c_str(), entryName, engine->internalFunctions);
    if (!handle) return -1;
    auto *plugin = static_cast<oxPlugin *>(slMalloc(sizeof(oxPlugin)));
    // The record needs its own copy of the name, because zaEngineRemoveDlPlugins frees it.
    plugin->name = slStrdup(fileName);
    plugin->handle = handle;
    engine->plugins = slListPrepend(engine->plugins, plugin);
    return 0;
}

void *zaDlLoadPlugin(const char *path, const char *entryName, zaNamespace *internalFunctions) {
    // Lazy binding puts off resolving the library's function references until they are first
    // called.
    slLibraryEntry library = slOpenLibraryEntry(path, entryName, RTLD_GLOBAL | RTLD_LAZY);
    if (!library.handle) {
        slMessage(MSG_ALWAYS, "error loading plugin %s: %s\n", path, library.error.c_str());
        return nullptr;
    }
    if (!library.entry) {
        slMessage(MSG_ALWAYS, "error loading function %s from plugin %s: %s\n", entryName, path,
                  library.error.c_str());
        return nullptr;
    }
    // Registration happens inside this call. The entry function returns nothing, so a function
    // refused by oxPluginAddFunction does not make the load fail.
    reinterpret_cast<oxPluginEntryFunction>(library.entry)(internalFunctions);
    return library.handle;
}

// The cells still point at the freed records afterwards, so the list may only be freed, not walked
// again.
void zaEngineRemoveDlPlugins(oxEngine *engine) {
    for (slList *cell = engine->plugins; cell; cell = cell->next) {
        auto *plugin = static_cast<oxPlugin *>(cell->data);
        // Functions registered from this library have their code in it, so no script may call them
        // from here on.
        dlclose(plugin->handle);
        slFree(plugin->name);
        slFree(plugin);
    }
}

char *zaPluginFindFile(const char *name, zaInstance *instance) {
    // Without an instance or its class there is no engine to ask, and null is passed on in its
    // place.
    oxEngine *engine = instance && instance->object ? oxEngineOf(instance->object->engine) : nullptr;
    return oxFindFile(engine, name, nullptr);
}

// ---- the C interface of plugins (engine/orvex_plugin.h) ----

static_assert(+OX_TYPE_NULL == +AT_NULL && +OX_TYPE_INT == +AT_INT && +OX_TYPE_DOUBLE == +AT_DOUBLE &&
                  +OX_TYPE_STRING == +AT_STRING && +OX_TYPE_VECTOR == +AT_VECTOR,
              "the plugin type codes are zamo's own");
// The call to zaNewZamoCall below spells out sixteen slots by hand, so a new limit means changing
// that call as well as both constants.
static_assert(OX_PLUGIN_MAX_ARGUMENTS == kMaxInternalArguments);

namespace {
// The null type is left out because it stands for no value, which makes sense only as a return
// type.
bool pluginArgumentType(int type) {
    return type == OX_TYPE_INT || type == OX_TYPE_DOUBLE || type == OX_TYPE_STRING || type == OX_TYPE_VECTOR;
}
}  // namespace

extern "C" {

// All checks come before the registration, so a refused declaration adds nothing to the namespace.
int oxPluginAddFunction(zaNamespace *functions, const char *name, oxPluginFunction function, int returnType,
                        int argumentCount, const int *argumentTypes) {
    if (!functions || !name || !function) return -1;
    // The count must be checked before the loop, which writes into an array of fixed size.
    if (argumentCount < 0 || argumentCount > kMaxInternalArguments || (argumentCount > 0 && !argumentTypes)) {
        slMessage(MSG_ALWAYS, "plugin function \"%s\" declares %d arguments (at most %d)\n", name,
                  argumentCount, kMaxInternalArguments);
        return -1;
    }
    // The registry takes a list ending with 0: every slot after the last
    // argument stays 0.
    int types[kMaxInternalArguments + 1] = {};
    for (int i = 0; i < argumentCount; i++) {
        if (!pluginArgumentType(argumentTypes[i])) {
            slMessage(MSG_ALWAYS, "plugin function \"%s\": argument %d has the unknown type %d\n", name,
                      i + 1, argumentTypes[i]);
            return -1;
        }
        types[i] = argumentTypes[i];
    }
    if (returnType != OX_TYPE_NULL && !pluginArgumentType(returnType)) {
        slMessage(MSG_ALWAYS, "plugin function \"%s\" answers the unknown type %d\n", name, returnType);
        return -1;
    }
    // With the types int and double the list reads 2, 3, 0 and ends there. With sixteen arguments
    // no slot is left at 0, and the final literal 0 ends it.
    return zaNewZamoCall(functions, name, function, returnType, types[0], types[1], types[2], types[3],
                         types[4], types[5], types[6], types[7], types[8], types[9], types[10], types[11],
                         types[12], types[13], types[14], types[15], 0);
}

// Neither the index nor the type is checked in these readers: the index must be below the declared
// count, and the reader must match the declared type.
int oxPluginInt(const zaEval *arguments, int index) {
    return arguments[index].values.intValue;
}

double oxPluginDouble(const zaEval *arguments, int index) {
    return arguments[index].values.doubleValue;
}

const char *oxPluginString(const zaEval *arguments, int index) {
    const char *text = arguments[index].values.stringValue;
    // A plugin gets an empty text for a null string, so it needs no null check.
    return text ? text : "";
}

void oxPluginVector(const zaEval *arguments, int index, double vector[3]) {
    const slVector &value = arguments[index].values.vectorValue;
    vector[0] = value.x;
    vector[1] = value.y;
    vector[2] = value.z;
}

void oxPluginSetInt(zaEval *result, int value) {
    // The old value is given up before it is overwritten, so result must already hold a valid
    // value when a setter is called.
    zaUnretainEval(result);
    *result = zaIntEval(value);
}

void oxPluginSetDouble(zaEval *result, double value) {
    zaUnretainEval(result);
    *result = zaDoubleEval(value);
}

void oxPluginSetString(zaEval *result, const char *text) {
    zaUnretainEval(result);
    result->type = AT_STRING;
    // The result holds its own copy of the text, so it is not marked as borrowed.
    result->borrowed = 0;
    result->values.stringValue = slStrdup(text ? text : "");
}

void oxPluginSetVector(zaEval *result, const double vector[3]) {
    zaUnretainEval(result);
    *result = zaVectorEval(slVector{vector[0], vector[1], vector[2]});
}

void oxPluginError(zaInstance *caller, const char *message) {
    // The message goes in as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    zaEvalError(zaEngineOf(caller), ERR_SIMULATION, "%s", message ? message : "");
}

char *oxPluginFindFile(zaInstance *caller, const char *name) {
    return zaPluginFindFile(name, caller);
}

// Paths from oxPluginFindFile come from the engine's allocator, so they must be released here and
// not with the plugin's own free.
void oxPluginFree(void *block) {
    slFree(block);
}
}
