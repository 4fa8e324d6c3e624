// Collects the text of every message shown while it lives, at the given
// debug level, then restores standard error and level 0.
#pragma once

#include <string>

#include "util/error.h"

struct MessageCapture {
    std::string text;

    explicit MessageCapture(int level = 0) {
        sink() = &text;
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
