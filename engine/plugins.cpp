// Loading plugin libraries with the platform's dynamic loader.
#include "engine/plugins.h"

#include <dlfcn.h>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/object.h"
#include "util/error.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/text.h"

int zaEngineAddDlPlugin(const char *fileName, const char *entryName, oxEngine *engine) {
    char *path = oxFindFile(engine, fileName, nullptr);
    if (!path) {
        slMessage(0, "unable to locate file \"%s\"\n", fileName);
        return -1;
    }
    void *handle = zaDlLoadPlugin(path, entryName, engine->internalFunctions);
    slFree(path);
    if (!handle) return -1;
    auto *plugin = static_cast<oxPlugin *>(slMalloc(sizeof(oxPlugin)));
    plugin->name = slStrdup(fileName);
    plugin->handle = handle;
    engine->plugins = slListPrepend(engine->plugins, plugin);
    return 0;
}

void *zaDlLoadPlugin(const char *path, const char *entryName, zaNamespace *internalFunctions) {
    void *handle = dlopen(path, RTLD_GLOBAL | RTLD_LAZY);
    if (!handle) {
        slMessage(0, "error loading plugin %s: %s\n", path, dlerror());
        return nullptr;
    }
    dlerror();
    void *symbol = dlsym(handle, entryName);
    const char *failure = dlerror();
    if (!symbol || failure) {
        // The library stays open, as it may already have run constructors.
        slMessage(0, "error loading function %s from plugin %s: %s\n", entryName, path,
                  failure ? failure : "symbol is null");
        return nullptr;
    }
    reinterpret_cast<oxPluginEntryFunction>(symbol)(internalFunctions);
    return handle;
}

void zaEngineRemoveDlPlugins(oxEngine *engine) {
    for (slList *cell = engine->plugins; cell; cell = cell->next) {
        auto *plugin = static_cast<oxPlugin *>(cell->data);
        dlclose(plugin->handle);
        slFree(plugin->name);
        slFree(plugin);
    }
}

char *zaPluginFindFile(const char *name, zaInstance *instance) {
    oxEngine *engine = instance && instance->object ? oxEngineOf(instance->object->engine) : nullptr;
    return oxFindFile(engine, name, nullptr);
}
