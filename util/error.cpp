/*
 * Filters messages by level, formats them and passes the finished text to one replaceable output
 * function. slMessage and slMessageText both end in emit, which appends to the line this thread
 * holds open or else calls the output function under a process-wide lock. The level and the
 * function pointer are plain globals read without that lock on the way in, so set them before
 * other threads report. slFatal and slUtilPause bypass this path and write to stderr directly.
 */
#include "util/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
int gDebugLevel = 0;
slMessageFunction gMessageOutputFunction = slStderrMessageCallback;
// Serialises the output function across threads. Recursive, so an output
// function that itself reports through the channel cannot deadlock.
std::recursive_mutex gOutputLock;
// The text of this thread's open slMessageLine, if any.
thread_local std::string *tHeldLine = nullptr;

void emit(const char *text) {
    if (tHeldLine) {
        tHeldLine->append(text);
        return;
    }
    std::lock_guard<std::recursive_mutex> hold(gOutputLock);
    gMessageOutputFunction(text);
}
}  // namespace

// An inner line finds the pointer already set and does not become owner, so its pieces join the
// outermost line's text.
slMessageLine::slMessageLine() : owner_(tHeldLine == nullptr) {
    if (owner_) tHeldLine = &text_;
}

slMessageLine::~slMessageLine() {
    if (!owner_) return;
    // Cleared first, because emit would otherwise append the text to itself instead of passing it
    // on.
    tHeldLine = nullptr;
    if (!text_.empty()) emit(text_.c_str());
}

void slMessage(slMessageLevel level, const char *format, ...) {
    if (level > gDebugLevel) return;
    // Output is cut at ten times the format's length plus 1022 characters.
    size_t capacity = 10 * std::strlen(format) + 1023;
    std::vector<char> buffer(capacity);
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer.data(), capacity, format, ap);
    va_end(ap);
    emit(buffer.data());
}

void slMessageText(slMessageLevel level, const char *text) {
    if (level > gDebugLevel || !text) return;
    emit(text);
}

void slSetDebugLevel(int level) {
    gDebugLevel = level;
}

int slGetDebugLevel() {
    return gDebugLevel;
}

void slSetMessageCallbackFunction(slMessageFunction function) {
    // Null restores the default, so emit always has a function to call.
    gMessageOutputFunction = function ? function : slStderrMessageCallback;
}

void slStderrMessageCallback(const char *text) {
    std::fprintf(stderr, "%s", text);
    std::fflush(stderr);
}

void slDebug(const char *) {}

void slFatal(const char *format, ...) {
    std::fprintf(stderr, "Fatal error: ");
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fprintf(stderr, "[hit enter to exit]\n");
    std::fflush(stderr);
    std::getchar();
    std::exit(0);
}

void slUtilPause() {
    std::fprintf(stderr, "[hit enter to continue]\n");
    std::fflush(stderr);
    std::getchar();
}

void slStackTrace() {
    if (!std::getenv("MallocStackLogging") && !std::getenv("MallocStackLoggingNoCompact")) return;
    // This block exists only to give malloc_history an address whose allocation stack is the
    // current call path, so it is freed after the command has run.
    char *marker = static_cast<char *>(std::malloc(1));
    char command[128];
    std::snprintf(command, sizeof command, "malloc_history %d %p | tail -1 2> /dev/null",
                  static_cast<int>(getpid()), static_cast<void *>(marker));
    if (std::system(command) == -1) slMessage(MSG_ALWAYS, "could not run \"%s\"\n", command);
    std::free(marker);
}
