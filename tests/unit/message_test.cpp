/*
 * Checks that at debug level 0 a level 50 message is dropped, while a level 0 message is formatted
 * and reaches the callback.
 */
#include <gtest/gtest.h>

#include <string>

#include "util/error.h"

namespace {
std::string gCaptured;
void capture(const char *text) { gCaptured += text; }
}  // namespace

TEST(Message, LevelGatesOutput) {
    gCaptured.clear();
    slSetMessageCallbackFunction(capture);
    slSetDebugLevel(0);
    slMessage(50, "hidden\n");
    slMessage(0, "shown %d\n", 1);
    slSetMessageCallbackFunction(slStderrMessageCallback);
    EXPECT_EQ(gCaptured, "shown 1\n");
}
