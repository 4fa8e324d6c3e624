// Opening a shared library at run time and finding its entry function: what
// plugins and the parts of the runner loaded on first use (the drawing
// library, the movie encoder, the audio libraries) share.
#pragma once

#include <string>
#include <vector>

#include "util/error.h"

struct slLibraryEntry {
    void *handle = nullptr;  // the open library, or null when it did not open
    void *entry = nullptr;   // the entry function, or null when it is missing
    std::string error;       // why, when handle or entry is null
};

// Opens the library at path with dlopen's flags and looks up entryName in it.
// A library whose entry is missing stays open, as it may already have run
// constructors.
slLibraryEntry slOpenLibraryEntry(const char *path, const char *entryName, int dlopenFlags);

// A part of the program built as a module and loaded on first use (the
// drawing library, the movie encoder, the audio libraries): opens the first
// of paths that exists, with its symbols bound at once (a module not matching
// the program fails here, with the loader's reason) and kept to itself, and
// calls its entry function, extern "C" and taking nothing. False, after one
// warning naming the module (what: "drawing", "movie encoder", "sound") and
// why, when no path exists or the module does not load. A loaded module stays
// open.
bool slLoadModule(const std::vector<std::string> &paths, const char *entryName, const char *what);

// Where a module loaded on first use may be found, and whether it was tried:
// a failed load is not repeated (nor warned about again) at every use.
struct slModuleOnDemand {
    std::vector<std::string> paths;  // none: nothing is loaded (the part is linked in, or absent)
    bool tried = false;
    // The first call with paths set loads the module (slLoadModule); true
    // when it loaded, false without paths and on every later call.
    bool loadOnce(const char *entryName, const char *what);
};

// What a module installs when its entry runs (a table of functions or a
// maker), with the module to load it from the first time it is asked for.
template <class T>
struct slModuleInstalled {
    T installed{};  // set by the module's entry, or directly when the part is linked in
    slModuleOnDemand module;
    // The installed value, loading the module first when none is installed;
    // null when the module is absent or did not load, after one warning, and
    // after "the <what> module installed no <nothing>" when it loaded but
    // installed nothing.
    T get(const char *entryName, const char *what, const char *nothing) {
        if (!installed && module.loadOnce(entryName, what) && !installed)
            slMessage(MSG_ALWAYS, "warning: the %s module installed no %s\n", what, nothing);
        return installed;
    }
};
