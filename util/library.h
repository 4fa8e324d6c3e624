// Opening a shared library at run time and finding its entry function: what
// plugins and the parts of the runner loaded on first use (the drawing
// library) share.
#pragma once

#include <string>

struct slLibraryEntry {
    void *handle = nullptr;  // the open library, or null when it did not open
    void *entry = nullptr;   // the entry function, or null when it is missing
    std::string error;       // why, when handle or entry is null
};

// Opens the library at path with dlopen's flags and looks up entryName in it.
// A library whose entry is missing stays open, as it may already have run
// constructors.
slLibraryEntry slOpenLibraryEntry(const char *path, const char *entryName, int dlopenFlags);
