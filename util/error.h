// The one message channel of the system. Every warning, error and progress
// line goes through slMessage with a level; a message is shown when its level
// is not above the current debug level (0 by default, raised by -d). Any
// thread may call it: each message reaches the output function whole, one at
// a time; the level and the output function are set once at start-up.
#pragma once

#include <string>

// The levels in use. Messages take a level of this type, so a bare number
// does not compile: a new kind of message gets a name here.
enum slMessageLevel : int {
    MSG_ALWAYS = 0,        // errors and warnings, always shown
    MSG_CONSISTENCY = 25,  // internal consistency warnings
    MSG_LOADING = 50,      // loading progress
    MSG_COLLISION = 100,   // collision detail
};

using slMessageFunction = void (*)(const char *text);

void slMessage(slMessageLevel level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Emits a finished text whole, at the same level rule as slMessage: no
// formatting and no length cut. The language's print output and log streams
// redirected into the channel go out this way, so long texts are never cut.
void slMessageText(slMessageLevel level, const char *text);
void slSetDebugLevel(int level);
int slGetDebugLevel();
void slSetMessageCallbackFunction(slMessageFunction function);
void slStderrMessageCallback(const char *text);

// Holds back this thread's messages while it lives and hands them to the
// output function as one text when it ends, so a line written in pieces (the
// language's print statement) is never split by another thread's message.
// Lines nest: only the outermost one emits.
class slMessageLine {
public:
    slMessageLine();
    ~slMessageLine();
    slMessageLine(const slMessageLine &) = delete;
    slMessageLine &operator=(const slMessageLine &) = delete;

private:
    std::string text_;
    bool owner_;
};

// A tracing hook that prints nothing.
void slDebug(const char *text);

// Prints "Fatal error: " and the message, waits for one keystroke and ends the
// process.
[[noreturn]] void slFatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Prints "[hit enter to continue]" and waits for one keystroke.
void slUtilPause();

// Debugging hook for malloc stack logging; does nothing unless that logging is
// switched on in the environment.
void slStackTrace();
