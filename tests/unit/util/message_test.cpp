/*
 * Replaces the message callback with one that appends to a global string, then checks which
 * messages get through, how they are cut and how held lines group them. The fixture clears the
 * string, installs the callback and sets debug level 0 before each of its tests, and puts the
 * stderr callback back afterwards. Functions that exit or wait for a key run as death tests, in a
 * child process whose standard input can be replaced without touching the other tests.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include "util/error.h"
#include "util/memory.h"

namespace {
std::string gCaptured;
void capture(const char *text) {
    gCaptured += text;
}

class MessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCaptured.clear();
        slSetMessageCallbackFunction(capture);
        slSetDebugLevel(0);
    }
    void TearDown() override {
        slSetMessageCallbackFunction(slStderrMessageCallback);
        slSetDebugLevel(0);
    }
};
}  // namespace

TEST_F(MessageTest, LevelGatesOutput) {
    slMessage(MSG_LOADING, "hidden\n");
    slMessage(MSG_ALWAYS, "shown %d\n", 1);
    EXPECT_EQ(gCaptured, "shown 1\n");

    gCaptured.clear();
    slSetDebugLevel(100);
    for (slMessageLevel level : {MSG_ALWAYS, MSG_CONSISTENCY, MSG_LOADING, MSG_COLLISION})
        slMessage(level, "%d;", static_cast<int>(level));
    // MSG_COLLISION is 100, equal to the debug level, and is still printed; one step deeper is 101
    // and gets dropped.
    slMessage(static_cast<slMessageLevel>(MSG_COLLISION + 1), "too deep");
    EXPECT_EQ(gCaptured, "0;25;50;100;");
}

TEST_F(MessageTest, NegativeLevelHidesEverything) {
    slSetDebugLevel(-1);
    slMessage(MSG_ALWAYS, "error\n");
    EXPECT_EQ(gCaptured, "");
}

TEST_F(MessageTest, LongExpansionIsCutAtTenTimesFormatPlus1022) {
    std::string big(5000, 'x');
    // The format "%s." has 3 characters, so 10 * 3 + 1022 = 1052 of the 5001 expanded characters
    // come through and the final dot is lost.
    slMessage(MSG_ALWAYS, "%s.", big.c_str());
    EXPECT_EQ(gCaptured.size(), 10u * 3 + 1022);
    EXPECT_EQ(gCaptured, big.substr(0, 1052));
}

TEST_F(MessageTest, MemoryReportPrintsCounter) {
    slMemoryReport();
    EXPECT_EQ(gCaptured, "0 bytes allocated\n");
    EXPECT_EQ(slMemoryAllocated(), 0);
}

TEST_F(MessageTest, HeldLinesNestAndKeepTheirThreadsOrder) {
    {
        slMessageLine outer;
        slMessage(MSG_ALWAYS, "a");
        {
            slMessageLine inner;
            slMessage(MSG_ALWAYS, "b");
        }
        slMessageText(MSG_ALWAYS, "c");
        slMessage(MSG_LOADING, "hidden");
        // The end of the inner line must not release anything: the text stays held until the
        // outermost record is destroyed.
        EXPECT_EQ(gCaptured, "");
    }
    EXPECT_EQ(gCaptured, "abc");
}

// A line written in pieces while another thread reports comes out whole: the
// other thread's message lands before or after it, never inside.
TEST_F(MessageTest, AnotherThreadsMessageNeverSplitsAHeldLine) {
    // capture() takes no lock of its own, so appending from two threads relies on slMessage
    // running the callback for one thread at a time.
    std::thread other([] {
        for (int i = 0; i < 2000; i++) slMessage(MSG_ALWAYS, "network %d\n", i);
    });
    for (int i = 0; i < 2000; i++) {
        slMessageLine line;
        slMessage(MSG_ALWAYS, "print");
        slMessage(MSG_ALWAYS, " %d", i);
        slMessage(MSG_ALWAYS, "\n");
    }
    other.join();
    std::istringstream lines(gCaptured);
    int printed = 0, reported = 0;
    for (std::string text; std::getline(lines, text);) {
        // The counters also check order: each thread's numbers must rise by one from 0, so a lost,
        // repeated or swapped line fails too.
        if (text.rfind("print ", 0) == 0 && text.find("network") == std::string::npos)
            EXPECT_EQ(text, "print " + std::to_string(printed++));
        else if (text.rfind("network ", 0) == 0 && text.find("print") == std::string::npos)
            EXPECT_EQ(text, "network " + std::to_string(reported++));
        else
            ADD_FAILURE() << "split line: " << text;
    }
    EXPECT_EQ(printed, 2000);
    EXPECT_EQ(reported, 2000);
}

TEST(Memory, MallocZeroFillsAndReallocKeepsContents) {
    unsigned char *block = static_cast<unsigned char *>(slMalloc(4096));
    for (int i = 0; i < 4096; i++) ASSERT_EQ(block[i], 0) << i;
    std::memcpy(block, "abc", 4);
    block = static_cast<unsigned char *>(slRealloc(block, 1 << 20));
    EXPECT_STREQ(reinterpret_cast<char *>(block), "abc");
    slFree(block);
    void *empty = slMalloc(0);
    EXPECT_NE(empty, nullptr);
    slFree(empty);
    slFree(nullptr);
}

namespace {
// Gives the process a standard input holding `text`.
void feedStdin(const char *text) {
    // The rewind flushes the text and moves the file offset, which descriptor 0 shares after dup2,
    // back to the start; clearerr drops an end-of-file mark left on stdin.
    FILE *input = std::tmpfile();
    std::fputs(text, input);
    std::rewind(input);
    dup2(fileno(input), 0);
    std::clearerr(stdin);
}
}  // namespace

TEST(MessageDeathTest, FatalPrintsWaitsForAKeyAndExitsZero) {
    EXPECT_EXIT(
        {
            feedStdin("\n");
            slFatal("cannot go on: %d\n", 7);
        },
        testing::ExitedWithCode(0), "^Fatal error: cannot go on: 7\n\\[hit enter to exit\\]\n$");
}

// Of the input "ab" the pause takes 'a', so getchar then gives 'b' and the child exits with 3;
// taking none or both gives 4.
TEST(MessageDeathTest, PauseWaitsForOneCharacter) {
    EXPECT_EXIT(
        {
            feedStdin("ab");
            slUtilPause();
            std::exit(std::getchar() == 'b' ? 3 : 4);  // only one character was taken
        },
        testing::ExitedWithCode(3), "^\\[hit enter to continue\\]\n$");
}
