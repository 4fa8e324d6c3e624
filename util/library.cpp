// Opening libraries with the platform's dynamic loader (see library.h).
#include "util/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include "util/error.h"

slLibraryEntry slOpenLibraryEntry(const char *path, const char *entryName, int dlopenFlags) {
    slLibraryEntry result;
    result.handle = dlopen(path, dlopenFlags);
    if (!result.handle) {
        const char *failure = dlerror();
        result.error = failure ? failure : "unknown error";
        return result;
    }
    // Clears any error still pending from earlier loader calls, so that the text read after dlsym
    // can only be about this lookup.
    dlerror();
    result.entry = dlsym(result.handle, entryName);
    const char *failure = dlerror();
    // A symbol can resolve to null without the loader reporting an error; that counts as a failure
    // too, because slLoadModule calls the entry.
    if (!result.entry || failure) {
        result.entry = nullptr;
        result.error = failure ? failure : "symbol is null";
    }
    return result;
}

bool slLoadModule(const std::vector<std::string> &paths, const char *entryName, const char *what) {
    for (const std::string &path : paths) {
        // Only a missing file moves the search on. With two paths where the first exists but fails
        // to load, the second is not tried.
        if (access(path.c_str(), F_OK) != 0) continue;
        slLibraryEntry module = slOpenLibraryEntry(path.c_str(), entryName, RTLD_NOW | RTLD_LOCAL);
        if (!module.entry) {
            slMessage(MSG_ALWAYS, "warning: could not load the %s module %s (%s)\n", what, path.c_str(),
                      module.error.c_str());
            return false;
        }
        reinterpret_cast<void (*)()>(module.entry)();
        slMessage(MSG_LOADING, "%s module loaded from %s\n", what, path.c_str());
        return true;
    }
    std::string searched;
    for (const std::string &path : paths) searched += (searched.empty() ? "" : ", ") + path;
    slMessage(MSG_ALWAYS, "warning: the %s module was not found (looked for %s)\n", what, searched.c_str());
    return false;
}

bool slModuleOnDemand::loadOnce(const char *entryName, const char *what) {
    // Without paths the attempt is not used up, so a call made after they are set can still load.
    if (tried || paths.empty()) return false;
    // Set before loading, so a failed attempt counts and an entry function that comes back here
    // cannot start a second load.
    tried = true;
    return slLoadModule(paths, entryName, what);
}
