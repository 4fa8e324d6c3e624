// What the fuzz targets that run their input leave out, so that every run
// ends soon, stays in memory and touches nothing outside the process: loops
// and sleeps (which could run for ever), shell commands, plugins, files and
// archives, and numbers of more than three digits or with exponents (huge
// arrays, instance counts or world-step durations).
#pragma once

#include <cctype>
#include <string>

inline bool fuzzInputIsBounded(const std::string &text) {
    static const char *const kLeftOut[] = {
        "while", "for",   "sleep", "system", "plugin", "@include", "@use",  "@path",    "File",
        "file",  "write", "read",  "rchive", "load",   "snapshot", "movie", "Sinewave",
    };
    for (const char *word : kLeftOut)
        if (text.find(word) != std::string::npos) return false;
    if (text.find('^') != std::string::npos) return false;  // the power operator
    int digits = 0;
    for (char c : text) {
        bool digit = std::isdigit(static_cast<unsigned char>(c));
        if (!digit && digits > 0 && (c == 'e' || c == 'E')) return false;  // 1e9
        digits = digit ? digits + 1 : 0;
        if (digits > 3) return false;
    }
    return true;
}
