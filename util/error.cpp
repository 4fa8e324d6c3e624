#include "util/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
int gDebugLevel = 0;
slMessageFunction gMessageOutputFunction = slStderrMessageCallback;
}  // namespace

void slMessage(int level, const char *format, ...) {
    if (level > gDebugLevel) return;
    // Output is cut at ten times the format's length plus 1022 characters.
    size_t capacity = 10 * std::strlen(format) + 1023;
    std::vector<char> buffer(capacity);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer.data(), capacity, format, ap);
    va_end(ap);
    gMessageOutputFunction(buffer.data());
}

void slSetDebugLevel(int level) { gDebugLevel = level; }

int slGetDebugLevel() { return gDebugLevel; }

void slSetMessageCallbackFunction(slMessageFunction function) { gMessageOutputFunction = function; }

void slStderrMessageCallback(const char *text) {
    std::fprintf(stderr, "%s", text);
    std::fflush(stderr);
}
