// Plugins: shared libraries that add internal functions to the language. The
// @plugin directive names a library and an entry function; the library is
// opened with global symbol visibility (so it can call the engine's exported
// functions and later libraries can use its symbols) and the entry function is
// called with the engine's internal-function namespace, where it registers its
// functions. Libraries stay open until the engine is freed; the engine's
// plugins list holds one oxPlugin per opened library, the newest first.
#pragma once

struct oxEngine;
struct zaNamespace;
struct zaInstance;

struct oxPlugin {
    char *name;  // the file name as written in the directive
    void *handle;
};

using oxPluginEntryFunction = void (*)(zaNamespace *internalFunctions);

// 0 when the library was loaded and its entry function ran, -1 otherwise
// (after a message).
int zaEngineAddDlPlugin(const char *fileName, const char *entryName, oxEngine *engine);
// The open library, or null after a message.
void *zaDlLoadPlugin(const char *path, const char *entryName, zaNamespace *internalFunctions);
// Closes every library and frees the records; the engine frees the list.
void zaEngineRemoveDlPlugins(oxEngine *engine);
// oxFindFile with the engine of the instance's class, for plugins looking for
// their own data files.
char *zaPluginFindFile(const char *name, zaInstance *instance);
