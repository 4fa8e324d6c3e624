/*
 * Exercises the engine's bookkeeping through its public calls and its visible fields: start
 * values, class search path, event queue, run clock, version checks, error reports, and the tables
 * and per-class lists that hold instances. Tests that need an engine create one, act on it and
 * free it at the end, so no engine passes from one test to another. Small helpers copy internal
 * lists into vectors so that a whole order can be compared at once, and the random tests run a
 * plain model beside the real structure. Process-wide state, such as environment variables and the
 * parser's current file and line, is saved before a change and put back afterwards.
 */
#include <gtest/gtest.h>
#include <algorithm>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <list>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/events.h"
#include "lang/namespace.h"
#include "lang/object.h"
#include "lang/zaEval.h"
#include "lang/zamolex.h"
#include "render/camera.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

using orvextest::MessageCapture;
// Sets or clears an environment variable and restores it afterwards.
struct EnvSetting {
    EnvSetting(const char *name, const char *value) : name(name) {
        // The old value is copied into a string because setenv or unsetenv may invalidate the
        // pointer getenv returned. hadValue keeps a variable that was set to an empty text apart
        // from one that was not set.
        if (const char *old = std::getenv(name)) saved = old, hadValue = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Runs at the end of the enclosing scope, so the setting must be a named local that outlives
    // the engine creation it is meant to influence.
    ~EnvSetting() {
        if (hadValue)
            setenv(name, saved.c_str(), 1);
        else
            unsetenv(name);
    }
    // Kept as a bare pointer and used again in the destructor, so the text must outlive this
    // object; the tests pass literals.
    const char *name;
    std::string saved;
    bool hadValue = false;
};

// Copies the path entries from the head of the list on, which is the order the tests compare. An
// empty entry stays in the result as an empty string.
std::vector<std::string> searchPath(const oxEngine *engine) {
    std::vector<std::string> out;
    for (slList *cell = engine->searchPath; cell; cell = cell->next)
        out.push_back(static_cast<char *>(cell->data));
    return out;
}

// The search path's tail: "lib/classes", the library next to this test
// binary when there is one, and the root-making empty entry.
std::vector<std::string> classPathTail() {
    std::vector<std::string> tail{"lib/classes"};
    char self[4096];
    // readlink does not terminate what it writes, so one byte is held back for the terminator set
    // below. On failure it returns -1 and the terminator goes to index 0, leaving an empty path.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self[length > 0 ? length : 0] = '\0';
    std::string library = oxRunnerClassDirectory(self);
    if (!library.empty()) tail.push_back(library);
    tail.push_back("");
    return tail;
}

std::vector<double> eventTimes(const oxEngine *engine) {
    std::vector<double> out;
    // An engine without a queue gives an empty result, the same as an engine whose queue holds
    // nothing.
    if (engine->events) engine->events->forEach([&](const oxEvent *event) { out.push_back(event->time); });
    return out;
}

std::vector<std::string> eventNames(const oxEngine *engine) {
    std::vector<std::string> out;
    // The names are copied into strings, so the result stays usable after events are taken from
    // the queue or freed.
    if (engine->events)
        engine->events->forEach([&](const oxEvent *event) { out.push_back(event->methodName); });
    return out;
}
}  // namespace

TEST(Engine, StartValues) {
    // Must come before the engine is made, since the variable is read during creation.
    EnvSetting noClassPath("ORVEX_CLASS_PATH", nullptr);
    oxEngine *engine = oxNewZaEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->speedFactor, 1.0);
    EXPECT_EQ(engine->logFile, stderr);
    EXPECT_EQ(engine->freedInstanceProtection, 1);
    EXPECT_EQ(engine->drawEveryFrame, 1);
    EXPECT_EQ(engine->threadCount, 1);
    EXPECT_EQ(engine->instanceCount, 0);
    // Room for eight entries exists before the first instance joins; fillTable relies on this when
    // it writes entries directly.
    EXPECT_EQ(engine->instanceCapacity, 8);
    EXPECT_NE(engine->instances, nullptr);
    EXPECT_NE(engine->soundMixer, nullptr);
    EXPECT_STREQ(engine->outputPath, "");
    char cwd[4097];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(engine->launchDirectory, cwd);
    EXPECT_NE(engine->realTimeStart.tv_sec, 0);  // the clock runs from creation
    EXPECT_EQ(engine->errorType, 0);
    EXPECT_EQ(oxEventCount(engine), 0);
    oxFreeZaEngine(engine);
}

TEST(Engine, SearchPathFromClassPathAndHome) {
    // The doubled colon makes an empty element between the two folders. It is reported and added
    // like the others, so three elements give three messages.
    EnvSetting classPath("ORVEX_CLASS_PATH", "/first::/third");
    EnvSetting home("HOME", "/home/zamo");
    // The capture has to exist before the engine does, because the messages are printed while the
    // engine is being created.
    MessageCapture messages(50);
    oxEngine *engine = oxNewZaEngine();
    EXPECT_EQ(messages.text,
              "adding '/first' to class path\n"
              "adding '' to class path\n"
              "adding '/third' to class path\n");
    // Most recently added first: HOME, the class path from its last element,
    // "lib/classes", and the root-making empty entry last.
    std::vector<std::string> expected{"/home/zamo", "/third", "", "/first"};
    for (const std::string &entry : classPathTail()) expected.push_back(entry);
    EXPECT_EQ(searchPath(engine), expected);

    // Setting the output path has two effects: the text is stored in the engine, and the same
    // folder goes to the front of the search path, ahead of HOME.
    oxSetEngineIOPath(engine, "/out/dir");
    EXPECT_STREQ(engine->outputPath, "/out/dir");
    EXPECT_EQ(searchPath(engine).front(), "/out/dir");
    oxFreeZaEngine(engine);
}

TEST(Engine, ClassPathMessagesHiddenAtLevelZero) {
    EnvSetting classPath("ORVEX_CLASS_PATH", "/somewhere");
    // With HOME unset there is no entry for it at all, so the class path element comes first in
    // the expected list.
    EnvSetting noHome("HOME", nullptr);
    // Level 0 silences the messages but not the work: the folder is still expected in the search
    // path.
    MessageCapture messages(0);
    oxEngine *engine = oxNewZaEngine();
    EXPECT_EQ(messages.text, "");
    std::vector<std::string> expected{"/somewhere"};
    for (const std::string &entry : classPathTail()) expected.push_back(entry);
    EXPECT_EQ(searchPath(engine), expected);
    oxFreeZaEngine(engine);
}

// The runner's own library: the installed share folder first, then the
// source tree above a build folder; a folder without the root class file
// does not count.
TEST(Engine, RunnerClassDirectoryNextToTheExecutable) {
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place with the name it chose.
    char pattern[] = "/tmp/orvex-runner-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string root = pattern;
    // A failed ASSERT returns from this lambda, not from the test around it, and it needs a
    // function that returns void.
    auto makeFolder = [](const std::string &path) {
        ASSERT_EQ(std::system(("mkdir -p " + path).c_str()), 0);
    };
    auto touch = [](const std::string &path) { std::fclose(std::fopen(path.c_str(), "w")); };
    makeFolder(root + "/tree/build/cli");
    makeFolder(root + "/tree/share/orvex/classes");
    makeFolder(root + "/tree/lib/classes");
    std::string binary = root + "/tree/build/cli/orvex";

    // All three class folders exist by now, yet none holds Object.tz, so the answer is empty.
    EXPECT_EQ(oxRunnerClassDirectory(binary.c_str()), "");
    touch(root + "/tree/lib/classes/Object.tz");
    // The binary's folder is tree/build/cli. Two levels up from there is tree, which gives
    // tree/lib/classes.
    EXPECT_EQ(oxRunnerClassDirectory(binary.c_str()), root + "/tree/lib/classes");
    // One level up from the binary's folder, so under tree/build. Its Object.tz now wins over the
    // one in tree/lib/classes, which is still in place, and this shows the order of the two
    // lookups.
    makeFolder(root + "/tree/build/share/orvex/classes");
    touch(root + "/tree/build/share/orvex/classes/Object.tz");
    EXPECT_EQ(oxRunnerClassDirectory(binary.c_str()), root + "/tree/build/share/orvex/classes");
    // A bare program name has no folder to start from, and a null has no name either; both give an
    // empty answer.
    EXPECT_EQ(oxRunnerClassDirectory("orvex"), "");
    EXPECT_EQ(oxRunnerClassDirectory(nullptr), "");
    std::system(("rm -rf " + root).c_str());
}

// gErrorNames is in step with zaErrorCode: every code has its name, the
// codes keep the numbers files and front ends know, and a null ends the table.
TEST(ErrorNames, InStepWithTheCodes) {
    // The number is written out beside each constant so that inserting or moving a code in the
    // enum shows up here. Some names occur twice, for example "Type Error" for 8 and 15 and
    // "Internal Error" for 3 and 14, so a name alone does not identify a code.
    struct {
        int code, number;
        const char *name;
    } cases[] = {{ERR_NONE, 0, "No Error"},
                 {ERR_PARSE, 1, "Parse Error"},
                 {ERR_SYNTAX, 2, "Syntax Error"},
                 {ERR_PARSE_INTERNAL, 3, "Internal Error"},
                 {ERR_UNKNOWN_SYMBOL, 4, "Unknown Symbol Error"},
                 {ERR_UNKNOWN_FUNCTION, 5, "Unknown Function Error"},
                 {ERR_PARSE_UNKNOWN_OBJECT, 6, "Unknown Object Error"},
                 {ERR_REDEFINITION, 7, "Redefinition Error"},
                 {ERR_PARSE_TYPE, 8, "Type Error"},
                 {ERR_FUNCTION_PROTOTYPE, 9, "Function Prototype Error"},
                 {ERR_NO_CONTROLLER, 10, "No Controller Error"},
                 {ERR_INCOMPATIBLE_VERSION, 11, "Incompatible File Version"},
                 {ERR_UNKNOWN_CONTROLLER, 12, "Unknown Controller Error"},
                 {ERR_SIMULATION_TRIGGERED, 13, "Simulation Triggered Error"},
                 {ERR_INTERNAL, 14, "Internal Error"},
                 {ERR_TYPE, 15, "Type Error"},
                 {ERR_ARRAY, 16, "Array Error"},
                 {ERR_CONVERSION, 17, "Conversion Error"},
                 {ERR_FREED_INSTANCE, 18, "Freed Instance Error"},
                 {ERR_NULL_INSTANCE, 19, "NULL Instance Error"},
                 {ERR_MATH, 20, "Math Error"},
                 {ERR_SIMULATION, 21, "Simulation Error"},
                 {ERR_BOUNDS, 22, "Bounds Error"},
                 {ERR_UNKNOWN_OBJECT, 23, "Unknown Object Error"},
                 {ERR_UNKNOWN_METHOD, 24, "Unknown Method Error"},
                 {ERR_UNKNOWN_KEYWORD, 25, "Unknown Keyword Error"},
                 {ERR_MISSING_KEYWORD, 26, "Missing Keyword Error"},
                 {ERR_FILE_NOT_FOUND, 27, "File Not Found"}};
    // Catches a code added without a row here. The codes run from 0 to 27, which makes 28 rows,
    // and it stops the test before the loop when the counts differ.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(ERR_CODE_COUNT));
    for (const auto &c : cases) {
        EXPECT_EQ(c.code, c.number) << c.name;
        EXPECT_STREQ(gErrorNames[c.code], c.name) << c.code;
    }
    // The table is one longer than the number of codes: index 28 holds the null that ends it.
    EXPECT_EQ(gErrorNames[ERR_CODE_COUNT], nullptr);
}

TEST(Events, KeptInTimeOrder) {
    oxEngine *engine = oxNewZaEngine();
    oxNewEvent(engine, nullptr, "five", 5);
    oxNewEvent(engine, nullptr, "three", 3);
    // The returned pointer leads to the queued event itself, so its name can be checked after the
    // queue has placed it between the other two.
    oxEvent *four = oxNewEvent(engine, nullptr, "four", 4);
    EXPECT_EQ(eventTimes(engine), (std::vector<double>{3, 4, 5}));
    EXPECT_STREQ(four->methodName, "four");
    EXPECT_EQ(eventNames(engine), (std::vector<std::string>{"three", "four", "five"}));
    // One event beyond the current last and one before the current first cover both ends of the
    // queue.
    oxNewEvent(engine, nullptr, "late", 9);
    oxNewEvent(engine, nullptr, "early", 1);
    EXPECT_EQ(eventTimes(engine), (std::vector<double>{1, 3, 4, 5, 9}));
    oxFreeZaEngine(engine);
}

TEST(Events, TiesWithFirstGoRightAfterItElsewhereBeforeEarlierEquals) {
    oxEngine *engine = oxNewZaEngine();
    oxNewEvent(engine, nullptr, "a", 2);
    oxNewEvent(engine, nullptr, "b", 2);  // tie with the first: right after it
    oxNewEvent(engine, nullptr, "c", 2);  // again right after the first
    EXPECT_EQ(eventNames(engine), (std::vector<std::string>{"a", "c", "b"}));
    // The last event earlier than 7 is "b", so "x" goes after it. "y" finds the same place after
    // "b" and so lands before "x".
    oxNewEvent(engine, nullptr, "x", 7);
    oxNewEvent(engine, nullptr, "y", 7);  // tie further on: before the earlier 7
    EXPECT_EQ(eventNames(engine), (std::vector<std::string>{"a", "c", "b", "y", "x"}));
    oxFreeZaEngine(engine);
}

// The queue against the sorted list it replaces, placing each new event after
// the last event earlier than it (or after the first when none is earlier),
// over many ties, with events fired in between.
TEST(Events, OrderMatchesTheSortedListRuleOverRandomTimesAndTies) {
    oxEngine *engine = oxNewZaEngine();
    std::list<std::pair<double, std::string>> model;
    // The fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 random(21);
    std::uniform_int_distribution<int> time(0, 40), action(0, 3);
    for (int i = 0; i < 5000; i++) {
        // The action is 0 to 3, so about one step in four fires an event, and the other three add
        // one. The queue therefore grows over the run while its front keeps being consumed.
        if (action(random) == 0 && !model.empty()) {
            // takeFirst removes the event from the queue and hands it over, so the test has to
            // release it with oxFreeEvent; freeing the engine no longer covers it.
            oxEvent *event = engine->events->takeFirst();
            ASSERT_NE(event, nullptr);
            EXPECT_EQ(event->methodName, model.front().second);
            EXPECT_EQ(event->time, model.front().first);
            model.pop_front();
            oxFreeEvent(event);
            continue;
        }
        // Quarter steps from 0 to 10 are exact in binary, so equal draws give exactly equal times.
        // With 41 possible values over 5000 steps, ties are frequent.
        double t = time(random) / 4.0;
        std::string name = "e" + std::to_string(i);
        ASSERT_NE(oxNewEvent(engine, nullptr, name.c_str(), t), nullptr);
        // Strictly earlier than the first is needed to become the new front. An equal time falls
        // into the other branch, which puts it behind the first.
        if (model.empty() || model.front().first > t) {
            model.emplace_front(t, name);
        } else {
            // The walk stops at the last cell whose successor is not earlier than the new time.
            // With times 2, 3, 3 and a new 3, it stops at the 2 and the new entry goes before both
            // older 3s. With times 2, 2 and a new 2, it does not move, and the new entry goes
            // right after the first.
            auto cell = model.begin();
            while (std::next(cell) != model.end() && std::next(cell)->first < t) ++cell;
            model.emplace(std::next(cell), t, name);
        }
    }
    std::vector<std::string> expected;
    for (const auto &entry : model) expected.push_back(entry.second);
    EXPECT_EQ(eventNames(engine), expected);
    EXPECT_EQ(oxEventCount(engine), static_cast<int>(model.size()));
    // Not-a-number compares false with every time and so has no place in the order; the event is
    // refused with a null.
    EXPECT_EQ(oxNewEvent(engine, nullptr, "never", std::nan("")), nullptr);
    oxFreeZaEngine(engine);
}

TEST(Events, MethodNameIsCopied) {
    oxEngine *engine = oxNewZaEngine();
    char name[] = "wake-up";
    oxEvent *event = oxNewEvent(engine, nullptr, name, 1);
    // Changing the caller's buffer after the call would show through if the event had kept the
    // pointer.
    name[0] = 'W';
    EXPECT_STREQ(event->methodName, "wake-up");
    oxFreeZaEngine(engine);
}

TEST(Timer, PausingSumsAndStoppedClockStaysStopped) {
    oxEngine *engine = oxNewZaEngine();
    // A new engine's clock is already running, so this first pause stops it. A start time of zero
    // is the mark of a stopped clock.
    oxPauseTimer(engine);
    EXPECT_EQ(engine->realTimeStart.tv_sec, 0);
    EXPECT_EQ(engine->realTimeStart.tv_usec, 0);
    timeval once = engine->realTime;
    oxPauseTimer(engine);  // already stopped: nothing changes
    EXPECT_EQ(engine->realTime.tv_sec, once.tv_sec);
    EXPECT_EQ(engine->realTime.tv_usec, once.tv_usec);

    // Started two seconds ago at the very end of a second: the microsecond sum
    // goes negative and is not carried into the seconds.
    engine->realTime = {0, 0};
    timeval now;
    gettimeofday(&now, nullptr);
    // The start is written directly to force the borrow case. If the current microseconds are
    // 400000, the difference is 2 seconds and -599999 microseconds, which together mean 1.400001
    // seconds. That is why the seconds field reads 2 while oxRealSeconds may give little more than
    // 1.
    engine->realTimeStart = {now.tv_sec - 2, 999999};
    oxPauseTimer(engine);
    EXPECT_EQ(engine->realTime.tv_sec, 2);
    EXPECT_LE(engine->realTime.tv_usec, 0);
    EXPECT_GT(oxRealSeconds(engine), 1.0);
    EXPECT_LT(oxRealSeconds(engine), 2.5);

    oxUnpauseTimer(engine);
    EXPECT_NE(engine->realTimeStart.tv_sec, 0);
    usleep(20000);
    // Read while the clock runs, this does not yet contain the time since the unpause; the pause
    // below adds it. The difference then covers the 20 ms sleep, and the limit of 15 ms leaves
    // some slack.
    double before = oxRealSeconds(engine);
    oxPauseTimer(engine);
    EXPECT_GE(oxRealSeconds(engine) - before, 0.015);
    oxFreeZaEngine(engine);
}

TEST(VersionRequirement, Comparisons) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row reads as version, operator, wanted: 1.9 VR_LT 2.0 asks whether 1.9 is below 2.0.
    // The last row shows the usual floating-point rule that not-a-number fails each comparison
    // except "not equal".
    struct {
        float version, wanted;
        int op, expected;
    } cases[] = {
        {1.9f, 2.0f, VR_LT, 1}, {2.0f, 2.0f, VR_LT, 0}, {2.1f, 2.0f, VR_GT, 1}, {2.0f, 2.0f, VR_GT, 0},
        {2.0f, 2.0f, VR_LE, 1}, {2.1f, 2.0f, VR_LE, 0}, {2.0f, 2.0f, VR_GE, 1}, {1.9f, 2.0f, VR_GE, 0},
        {2.0f, 2.0f, VR_EQ, 1}, {2.1f, 2.0f, VR_EQ, 0}, {2.1f, 2.0f, VR_NE, 1}, {2.0f, 2.0f, VR_NE, 0},
        {nan, 2.0f, VR_LT, 0},  {nan, 2.0f, VR_GE, 0},  {nan, 2.0f, VR_EQ, 0},  {nan, 2.0f, VR_NE, 1},
    };
    for (const auto &c : cases) {
        oxVersionRequirement *requirement = oxMakeVersionRequirement(c.wanted, c.op);
        EXPECT_EQ(oxCheckVersionRequirement(c.version, requirement), c.expected)
            << c.version << " op " << c.op << " " << c.wanted;
        // The requirement belongs to the caller and is released with plain free.
        free(requirement);
    }
    // A null requirement asks for nothing, so a version as low as 0.5 meets it.
    EXPECT_EQ(oxCheckVersionRequirement(0.5f, nullptr), 1);
}

TEST(VersionRequirement, UnknownOperatorIsReported) {
    MessageCapture messages;
    // Making a requirement does not reject the operator 7; the check is what reports it, and it
    // answers 0, so the requirement counts as not met.
    oxVersionRequirement *requirement = oxMakeVersionRequirement(2.0f, 7);
    EXPECT_EQ(oxCheckVersionRequirement(1.9f, requirement), 0);
    EXPECT_EQ(messages.text, "unknown operator 7 in oxCheckVersionRequirement\n");
    free(requirement);
}

TEST(FileLogWrite, BytesAreTextNotFormat) {
    MessageCapture messages;
    // The first nine bytes end with the space after %n. The length passed in decides where the
    // output stops, not the terminator, and the percent signs must come out unchanged instead of
    // being read as conversions.
    const char bytes[] = "%s %d %n tail-not-written";
    EXPECT_EQ(oxFileLogWrite(nullptr, bytes, 9), 9);
    EXPECT_EQ(messages.text, "%s %d %n ");

    messages.text.clear();
    // The text is 3003 bytes long, and its different last three letters make a cut or misordered
    // tail visible.
    std::string big(3000, 'z');
    big += "end";
    EXPECT_EQ(oxFileLogWrite(nullptr, big.data(), static_cast<int>(big.size())),
              static_cast<int>(big.size()));
    EXPECT_EQ(messages.text, big);  // nothing lost to the message length limit
}

namespace {
// Fills the instance table by hand with instance i and methods 100 + i, 200 + i.
void fillTable(oxEngine *engine, zaInstance *records, int count) {
    for (int i = 0; i < count; i++) {
        // The method pointers are plain numbers used as tags: they are compared but must not be
        // called. Entries are written without growing the table, so count must fit its capacity,
        // which is 8 in a new engine.
        engine->instances[i] = {&records[i], reinterpret_cast<zaMethod *>(static_cast<intptr_t>(100 + i)),
                                reinterpret_cast<zaMethod *>(static_cast<intptr_t>(200 + i)), 0, 0};
        // engineSlot is the index plus one, so that 0 can mean "not in the table". A zeroed record
        // therefore starts out as absent.
        records[i].engineSlot = i + 1;
    }
    // The count covers live entries and the end covers used positions, holes included. They are
    // equal here because the table is filled without holes.
    engine->instanceCount = engine->instanceEnd = count;
}

// The instances of the table in iteration order.
std::vector<zaInstance *> tableOrder(const oxEngine *engine) {
    std::vector<zaInstance *> order;
    // A removed instance leaves an entry with a null instance until the table is squeezed, so the
    // walk runs to instanceEnd and skips such entries.
    for (int i = 0; i < engine->instanceEnd; i++)
        if (engine->instances[i].instance) order.push_back(engine->instances[i].instance);
    return order;
}
}  // namespace

TEST(InstanceTable, RemoveKeepsTheOrderAndTheMethodsOfTheOthers) {
    oxEngine *engine = oxNewZaEngine();
    zaInstance records[4] = {};
    fillTable(engine, records, 4);
    // Its slot is 0, so the removal answers -1 and the count stays as it was.
    zaInstance stranger = {};
    EXPECT_EQ(oxRemoveObject(engine, &stranger), -1);
    EXPECT_EQ(engine->instanceCount, 4);

    // The answer is the index the instance had. Its slot goes back to 0, which is how the second
    // removal further down knows that it is already out.
    EXPECT_EQ(oxRemoveObject(engine, &records[1]), 1);
    EXPECT_EQ(records[1].engineSlot, 0);
    ASSERT_EQ(engine->instanceCount, 3);
    int kept[] = {0, 2, 3};
    for (int i = 0; i < 3; i++) {
        // The position counts live instances only: position 1 now leads to the third record, which
        // still carries its own tags 102 and 202.
        const oxInstanceEntry *entry = oxInstanceAt(engine, i);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->instance, &records[kept[i]]);
        EXPECT_EQ(reinterpret_cast<intptr_t>(entry->iterateMethod), 100 + kept[i]);
        EXPECT_EQ(reinterpret_cast<intptr_t>(entry->postIterateMethod), 200 + kept[i]);
    }
    // Three instances are left, at positions 0 to 2, so position 3 gives a null. Walks by position
    // use this as their end.
    EXPECT_EQ(oxInstanceAt(engine, 3), nullptr);
    EXPECT_EQ(oxRemoveObject(engine, &records[1]), -1);  // already out
    // Walking by position squeezed the hole out (no pass is running), so the
    // index answered is the instance's position again.
    EXPECT_EQ(engine->instanceEnd, 3);
    EXPECT_EQ(oxRemoveObject(engine, &records[3]), 2);
    EXPECT_EQ(engine->instanceCount, 2);
    EXPECT_EQ(engine->instanceEnd, 3);  // one hole of three stays
    // A second hole of three makes the table squeeze them out; each instance
    // then knows its new index.
    EXPECT_EQ(oxRemoveObject(engine, &records[0]), 0);
    // Two holes out of three positions trigger the squeeze. The remaining record moves from index
    // 1 to index 0, so its slot becomes 1, and its method tag 102 moves with it.
    EXPECT_EQ(engine->instanceEnd, 1);
    EXPECT_EQ(engine->instances[0].instance, &records[2]);
    EXPECT_EQ(reinterpret_cast<intptr_t>(engine->instances[0].iterateMethod), 102);
    EXPECT_EQ(records[2].engineSlot, 1);
    EXPECT_EQ(oxRemoveObject(engine, &records[2]), 0);
    EXPECT_EQ(engine->instanceCount, 0);
    oxFreeZaEngine(engine);
}

// Random additions and removals, checked against a plain vector that shifts
// on removal as the table's order rules say.
TEST(InstanceTable, OrderMatchesAShiftingArrayOverRandomAddsAndRemoves) {
    oxEngine *engine = oxNewZaEngine();
    zaObject thing = {};
    char name[] = "Thing";
    thing.name = name;
    // The 300 records share this one class, whose symbol table is empty and belongs to the test.
    thing.symbols = zaNewNamespace(8);
    std::vector<zaInstance> records(300);
    for (zaInstance &record : records) record.object = &thing;
    std::vector<zaInstance *> model;
    unsigned seed = 12345;
    // A small linear generator: the unsigned product wraps by definition, the comma expression
    // returns its right side, and the mask leaves 0 to 32767. The results are the same on each
    // run.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int step = 0; step < 5000; step++) {
        zaInstance *record = &records[next() % records.size()];
        bool present = std::find(model.begin(), model.end(), record) != model.end();
        if (present) {
            int index = static_cast<int>(std::find(model.begin(), model.end(), record) - model.begin());
            model.erase(model.begin() + index);
            // The index may be larger than the position in the model, because it also counts holes
            // in front of the instance. With one hole ahead, the instance at position 4 is found
            // at index 5.
            ASSERT_GE(oxRemoveObject(engine, record), index);
        } else {
            ASSERT_EQ(oxAddObjectToEngine(engine, record), 0);
            model.push_back(record);
        }
        ASSERT_EQ(engine->instanceCount, static_cast<int>(model.size()));
        if (step % 97 == 0) {
            ASSERT_EQ(tableOrder(engine), model) << "step " << step;
            // By position while a pass keeps the holes, as the archives walk it.
            engine->walkingInstances = 1;
            std::vector<zaInstance *> walked;
            for (int i = 0; const oxInstanceEntry *entry = oxInstanceAt(engine, i); i++)
                walked.push_back(entry->instance);
            engine->walkingInstances = 0;
            ASSERT_EQ(walked, model) << "step " << step;
        }
        // Bounds the waste: holes may not outnumber the live instances by more than two, so a walk
        // over the table stays in proportion to what it holds.
        ASSERT_LE(engine->instanceEnd, 2 * engine->instanceCount + 2);
    }
    EXPECT_EQ(tableOrder(engine), model);
    for (zaInstance *record : model) oxRemoveObject(engine, record);
    // The class lists are separate from the engine's table. Leaving a list a record is not in
    // changes nothing, so the call can be made for every record, and it must come before the class
    // and the records go out of scope.
    for (zaInstance &record : records) oxRemoveFromInstanceLists(engine, &record);
    zaFreeNamespace(thing.symbols);
    oxFreeZaEngine(engine);
}

TEST(InstanceTable, RemovingMarksCameraForRebuild) {
    oxEngine *engine = oxNewZaEngine();
    engine->camera = slNewCamera(400, 400, 9);
    EXPECT_EQ(engine->camera->recompile, 0);
    zaInstance record = {};
    // The record was never added, so nothing leaves the table, yet the camera is still marked.
    oxRemoveObject(engine, &record);  // even when absent
    EXPECT_EQ(engine->camera->recompile, 1);
    oxFreeZaEngine(engine);
}

namespace {
// The complete instances of a class's instances list, newest first.
std::vector<zaInstance *> listed(const zaObject &object) {
    std::vector<zaInstance *> out;
    // A class lists the level of the instance that belongs to it, which for an ancestor is an
    // inner record. zaBaseInstance leads from that level to the most derived one, so lists of
    // different classes can be compared.
    zaForEachListedLevel(&object, [&](zaInstance *level) { out.push_back(zaBaseInstance(level)); });
    return out;
}
}  // namespace

TEST(InstanceLists, EveryAncestorListsTheInstanceFirst) {
    zaObject root = {}, middle = {}, leaf = {};
    middle.parent = &root;
    leaf.parent = &middle;
    // Two-level and three-level instances, as zaMakeNewInstance links them.
    zaInstance older = {}, olderRoot = {}, newer = {}, newerMiddle = {}, newerRoot = {};
    // Each level names its own class; superInstance leads towards the root and subInstance back to
    // the derived level. Both directions are set because joining works up from the derived level
    // and the listed levels are resolved back down to it.
    older.object = &middle;
    older.superInstance = &olderRoot;
    olderRoot.object = &root;
    olderRoot.subInstance = &older;
    newer.object = &leaf;
    newer.superInstance = &newerMiddle;
    newerMiddle.object = &middle;
    newerMiddle.subInstance = &newer;
    newerMiddle.superInstance = &newerRoot;
    newerRoot.object = &root;
    newerRoot.subInstance = &newerMiddle;
    // These calls take a null engine here, and the lists hang on the classes themselves. The older
    // instance has no leaf level, so it joins only the middle and root lists.
    oxAddToInstanceLists(nullptr, &older);
    oxAddToInstanceLists(nullptr, &newer);
    oxAddToInstanceLists(nullptr, &newer);  // already listed: unchanged
    EXPECT_EQ(listed(leaf), std::vector<zaInstance *>{&newer});
    EXPECT_EQ(listed(middle), (std::vector<zaInstance *>{&newer, &older}));
    EXPECT_EQ(listed(root), (std::vector<zaInstance *>{&newer, &older}));
    EXPECT_EQ(root.instanceCount, 2);

    // One call with the most derived level takes the instance out of all three lists, while the
    // older one keeps its place in the other two.
    oxRemoveFromInstanceLists(nullptr, &newer);
    EXPECT_EQ(listed(leaf), std::vector<zaInstance *>{});
    EXPECT_EQ(leaf.instanceCount, 0);
    EXPECT_EQ(listed(root), std::vector<zaInstance *>{&older});
    EXPECT_EQ(root.instanceCount, 1);
    oxRemoveFromInstanceLists(nullptr, &older);
    oxRemoveFromInstanceLists(nullptr, &older);  // already out: unchanged
    EXPECT_EQ(listed(root), std::vector<zaInstance *>{});
    EXPECT_EQ(listed(middle), std::vector<zaInstance *>{});
    EXPECT_EQ(middle.instanceCount, 0);
}

// Random joins and leaves of two-level instances, checked against a plain
// vector: each class lists its instances newest first, through the holes a
// leaving one makes and the squeezes that remove them.
TEST(InstanceLists, RandomJoinsAndLeavesKeepTheOrder) {
    zaObject root = {}, leaf = {};
    leaf.parent = &root;
    constexpr int kCount = 300;
    // Both vectors get their full size at once, because the records hold pointers into them and a
    // later growth would leave those pointers dangling.
    std::vector<zaInstance> records(kCount), parents(kCount);
    for (int i = 0; i < kCount; i++) {
        records[i].object = &leaf;
        records[i].superInstance = &parents[i];
        parents[i].object = &root;
        parents[i].subInstance = &records[i];
    }
    std::vector<zaInstance *> model;  // oldest first
    std::mt19937 random(3);
    for (int step = 0; step < 5000; step++) {
        zaInstance *record = &records[random() % kCount];
        auto place = std::find(model.begin(), model.end(), record);
        // A listed record leaves in about two of three draws. In the remaining draw it joins a
        // second time, which must change neither its place nor the count.
        bool leave = place != model.end() && random() % 3 != 0;
        if (leave) {
            oxRemoveFromInstanceLists(nullptr, record);
            model.erase(place);
        } else {
            oxAddToInstanceLists(nullptr, record);
            if (place == model.end()) model.push_back(record);
        }
        // The model appends at its end and so runs oldest first; reversing it gives the
        // newest-first order of the class lists.
        std::vector<zaInstance *> newestFirst(model.rbegin(), model.rend());
        ASSERT_EQ(listed(leaf), newestFirst) << "step " << step;
        ASSERT_EQ(listed(root), newestFirst) << "step " << step;
        ASSERT_EQ(root.instanceCount, static_cast<int>(model.size()));
        // Like the engine's table, a class list may keep holes, but no more than one beyond its
        // number of live levels.
        ASSERT_LE(leaf.classLevelEnd, 2 * leaf.instanceCount + 1);
    }
    for (zaInstance &record : records) oxRemoveFromInstanceLists(nullptr, &record);
    // When the last level leaves, the list's storage is released and its pointer set to null, so a
    // class without instances holds no memory for them.
    EXPECT_EQ(leaf.classLevels, nullptr);
    EXPECT_EQ(root.classLevels, nullptr);
}

TEST(ObjectAllocationReport, OneLinePerClassInSymbolListOrder) {
    oxEngine *engine = oxNewZaEngine();
    // The engine's own classes are set aside so that the report sees just the ones stored here.
    // They are put back before the engine is freed, so that it releases its own namespace.
    zaNamespace *classes = engine->objects;
    engine->objects = zaNewNamespace(8);
    char nameA[] = "A", nameB[] = "B";
    zaObject a = {}, b = {};
    a.name = nameA;
    b.name = nameB;
    b.parent = &a;
    zaInstance one = {}, oneParent = {}, two = {};
    one.object = &b;
    one.superInstance = &oneParent;
    oneParent.object = &a;
    oneParent.subInstance = &one;
    two.object = &a;
    // An instance counts for its class and for each ancestor. This one adds to both "B" and "A",
    // the next adds to "A" alone, which gives 1 and 2 in the report.
    oxAddToInstanceLists(engine, &one);
    oxAddToInstanceLists(engine, &two);
    zaNsStore(engine->objects, "A", SYM_CLASS, &a);
    zaNsStore(engine->objects, "B", SYM_CLASS, &b);
    // The alias leads to the same class as "A" but must not produce a line of its own.
    zaNsStore(engine->objects, "Alias", SYM_CLASS_ALIAS, &a);
    {
        MessageCapture messages;
        oxObjectAllocationReport(engine);
        // "B" sits in a later bucket than "A", and the symbol list runs backwards.
        EXPECT_EQ(messages.text,
                  "class B: 1 objects allocated\n"
                  "class A: 2 objects allocated\n");
    }
    oxRemoveFromInstanceLists(engine, &one);
    oxRemoveFromInstanceLists(engine, &two);
    zaFreeNamespace(engine->objects);
    engine->objects = classes;
    oxFreeZaEngine(engine);
}

TEST(Defines, StringConstantsAreFreedWithTheEngine) {
    oxEngine *engine = oxNewZaEngine();
    zaEval *text = static_cast<zaEval *>(slMalloc(sizeof(zaEval)));
    text->type = AT_STRING;
    // Both the record and its text come from the library's allocators, because the engine frees
    // both for a string constant. The integer constant below has just its record to free.
    text->values.stringValue = slStrdup("\"quoted\"");
    zaEval *number = static_cast<zaEval *>(slMalloc(sizeof(zaEval)));
    number->type = AT_INT;
    number->values.intValue = 3;
    ASSERT_NE(zaNsStore(engine->defines, "GREETING", SYM_CONSTANT, text), nullptr);
    ASSERT_NE(zaNsStore(engine->defines, "COUNT", SYM_CONSTANT, number), nullptr);
    oxFreeZaEngine(engine);  // the sanitizer build reports anything left behind
}

TEST(ParseError, FirstIsRecordedLaterOnlyPrinted) {
    oxEngine *engine = oxNewZaEngine();
    // The error report takes its position from these two globals. They are saved and put back so
    // that later tests do not see this test's file and line.
    const char *savedFile = yyfile;
    int savedLine = lineno;
    yyfile = "sim.tz";
    lineno = 12;
    {
        MessageCapture messages;
        // The first error is printed with the name of its code in front, here gErrorNames[6], and
        // is stored in the engine.
        zaParseError(engine, 6, "Cannot locate parent class \"%s\"", "Ghost");
        EXPECT_EQ(
            messages.text,
            "Unknown Object Error: Cannot locate parent class \"Ghost\" at line 12 of file \"sim.tz\"\n");
        messages.text.clear();
        yyfile = "other.tz";
        lineno = 3;
        // An error is already stored, so this one is printed without the "Syntax Error" prefix
        // that code 2 would give, and the fields checked below keep the first error's values.
        zaParseError(engine, 2, "second %d", 2);
        EXPECT_EQ(messages.text, "second 2 at line 3 of file \"other.tz\"\n");
    }
    EXPECT_EQ(engine->errorType, 6);
    EXPECT_STREQ(engine->errorFile, "sim.tz");
    EXPECT_EQ(engine->errorLine, 12);
    EXPECT_STREQ(engine->errorMessage, "Cannot locate parent class \"Ghost\"");
    yyfile = savedFile;
    lineno = savedLine;
    oxFreeZaEngine(engine);
}

TEST(ParseError, WithoutEngineOnlyPrints) {
    const char *savedFile = yyfile;
    yyfile = "lib.tz";
    int savedLine = lineno;
    lineno = 4;
    MessageCapture messages;
    // With no engine to hold the error, the line has no code name in front, even though code 4 has
    // one.
    zaParseError(nullptr, 4, "Unable to locate variable \"%s\"", "v");
    EXPECT_EQ(messages.text, "Unable to locate variable \"v\" at line 4 of file \"lib.tz\"\n");
    yyfile = savedFile;
    lineno = savedLine;
}

TEST(ParseError, ControllerNamedOnce) {
    oxEngine *engine = oxNewZaEngine();
    const char *savedFile = yyfile;
    yyfile = "sim.tz";
    // The first name is accepted with 0. The second is refused with -1, reported as a
    // redefinition, and leaves the first name in place.
    EXPECT_EQ(oxSetEngineController(engine, "First"), 0);
    {
        MessageCapture messages;
        EXPECT_EQ(oxSetEngineController(engine, "Second"), -1);
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest is
        // left open because this test does not set the line number.
        EXPECT_EQ(
            messages.text.rfind("Redefinition Error: Redefinition of \"Controller\" object at line ", 0), 0u)
            << messages.text;
    }
    EXPECT_STREQ(engine->controllerName, "First");
    EXPECT_EQ(engine->errorType, 7);
    yyfile = savedFile;
    oxFreeZaEngine(engine);
}

TEST(Events, HeldByMostDerivedLevelAndGoStaleWhenFreed) {
    oxEngine *engine = oxNewZaEngine();
    zaInstance base = {}, derived = {};
    base.subInstance = &derived;
    derived.superInstance = &base;
    base.handle = slHandleNew(SK_INSTANCE, &base);
    derived.handle = slHandleNew(SK_INSTANCE, &derived);
    // The event is asked for on the base level but holds the most derived one, found through
    // subInstance, so it stands for the whole instance.
    oxEvent *event = oxNewEvent(engine, &base, "ring", 1);
    EXPECT_EQ(static_cast<zaInstance *>(event->instance), &derived);
    // The event reaches its instance through the handle, not a raw pointer. The record still
    // exists on the stack, but once its handle is freed the event reads as null, and the engine
    // can then be freed with that event still queued.
    slHandleFree(derived.handle);  // the instance record goes away
    EXPECT_EQ(static_cast<zaInstance *>(event->instance), nullptr);
    slHandleFree(base.handle);
    oxFreeZaEngine(engine);
}
