// Opening libraries with the platform's dynamic loader (see library.h).
#include "util/library.h"

#include <dlfcn.h>

slLibraryEntry slOpenLibraryEntry(const char *path, const char *entryName, int dlopenFlags) {
    slLibraryEntry result;
    result.handle = dlopen(path, dlopenFlags);
    if (!result.handle) {
        const char *failure = dlerror();
        result.error = failure ? failure : "unknown error";
        return result;
    }
    dlerror();
    result.entry = dlsym(result.handle, entryName);
    const char *failure = dlerror();
    if (!result.entry || failure) {
        result.entry = nullptr;
        result.error = failure ? failure : "symbol is null";
    }
    return result;
}
