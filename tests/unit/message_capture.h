// Collects the text of every message shown while it lives, at the given
// debug level, then restores standard error and level 0. The text goes to
// its own member or, when given, to a string the test keeps beyond it.
#pragma once

#include <string>

#include "util/error.h"

namespace orvextest {

struct MessageCapture {
    std::string text;

    explicit MessageCapture(int level = 0) : MessageCapture(text, level) {}
    explicit MessageCapture(std::string &into, int level = 0) {
        into.clear();
        sink() = &into;
        slSetDebugLevel(level);
        slSetMessageCallbackFunction([](const char *t) { *sink() += t; });
    }
    ~MessageCapture() {
        slSetMessageCallbackFunction(slStderrMessageCallback);
        slSetDebugLevel(0);
        sink() = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

private:
    static std::string *&sink() {
        static std::string *current = nullptr;
        return current;
    }
};

}  // namespace orvextest
