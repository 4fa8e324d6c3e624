// Simulations written to break the runner: unbounded recursion on every call
// path, instances that free themselves or each other while being released,
// storage too large to lay out. Each runs through the real loader and
// iteration in a fresh engine; what matters is that it ends with its message
// and leaves the engine sound enough to be freed (the sanitizer build checks
// the memory side).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/cycles.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "tests/unit/message_capture.h"
#include "util/handle.h"

namespace {
using orvextest::MessageCapture;

struct Outcome {
    int loaded = 0;
    int iterations = 0;  // iterations that answered 1
    int lastStatus = 1;  // the answer of the last iteration run
    std::string messages;
};

// Loads the simulation and iterates it until it stops or `limit` iterations
// have run, then frees the engine.
Outcome run(const std::string &text, int limit = 3) {
    Outcome outcome;
    MessageCapture capture(outcome.messages);
    oxEngine *engine = oxNewZaEngine();
    outcome.loaded = oxLoadSimulation(engine, text.c_str(), "hostile.tz");
    if (outcome.loaded == 1) {
        while (outcome.iterations < limit && (outcome.lastStatus = oxEngineIterate(engine)) == 1)
            outcome.iterations++;
    }
    oxFreeZaEngine(engine);
    return outcome;
}

// A controller class whose variables section makes methods without
// variables run directly, without a frame.
std::string controller(const std::string &methods) {
    return "@define UNUSED 0.\n"
           "Controller Main.\n"
           "NULL : Main {\n"
           "+ variables:\n"
           "  x (int).\n"
           "+ to destroy:\n"
           "  x = 1.\n" +
           methods + "}\n";
}

struct RecursionCase {
    const char *name;
    const char *methods;
    const char *method;  // the method named by the overflow message, null for any
    int loaded;          // what loading answers: init fails with the error, or goes on
};

class Recursion : public ::testing::TestWithParam<RecursionCase> {};

TEST_P(Recursion, EndsWithTheStackOverflowError) {
    const RecursionCase &c = GetParam();
    Outcome outcome = run(controller(c.methods));
    std::string expected = std::string("Stack overflow in class \"Main\" method \"") +
                           (c.method ? std::string(c.method) + "\"\n" : "");
    EXPECT_EQ(outcome.messages.substr(0, expected.size()), expected) << outcome.messages;
    EXPECT_EQ(outcome.loaded, c.loaded);
    if (!std::string(c.name).starts_with("Iterate")) return;
    EXPECT_EQ(outcome.iterations, 0);
    EXPECT_LT(outcome.lastStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryCallPath, Recursion,
    ::testing::Values(
        RecursionCase{"SelfWithoutFrame", "+ to init:\n  self down.\n+ to down:\n  self down.\n", "down", -1},
        RecursionCase{"TwoWithoutFrames", "+ to init:\n  self a.\n+ to a:\n  self b.\n+ to b:\n  self a.\n",
                      nullptr, -1},
        RecursionCase{"IterateCallsItself", "+ to iterate:\n  self iterate.\n", "iterate", 1},
        // callMethodNamed reports a failed call but goes on.
        RecursionCase{"ByNameWithoutFrame",
                      "+ to init:\n  self down.\n+ to down:\n  callMethodNamed(self, \"down\", {}).\n",
                      "down", 1},
        RecursionCase{
            "WithFrames",
            "+ to init:\n  self down with-n 1.\n+ to down with-n n (int):\n  self down with-n n + 1.\n",
            "down", -1}),
    [](const ::testing::TestParamInfo<RecursionCase> &param) { return std::string(param.param.name); });

}  // namespace

namespace {
// "free self" typed at the interrupt prompt runs on the controller: the
// simulation ends after the next iteration and the controller is freed once.
TEST(ControllerFreed, ByATypedStatementEndsTheRun) {
    std::string messages;
    MessageCapture capture(messages);
    oxEngine *engine = oxNewZaEngine();
    const char *text =
        "@define UNUSED 0.\nController Main.\nNULL : Main {\n+ to iterate:\n  worldStep(1.0, 1.0).\n"
        "+ to destroy:\n  print \"destroyed\".\n}\n";
    ASSERT_EQ(oxLoadSimulation(engine, text, "hostile.tz"), 1);
    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(oxParseSingleStatement(engine, "free self\n"), 0) << messages;
    oxRunSingleStatement(engine);
    EXPECT_EQ(oxEngineIterate(engine), 0);
    oxFreeZaEngine(engine);
    EXPECT_EQ(messages, "the controller instance was freed: the simulation ends\ndestroyed\n");
}
}  // namespace

namespace {
// Statements whose expression E is nested right around the parser's depth
// limit, in every form whose action builds its node from a constructor that
// may refuse it. Each either parses or is refused with the nesting message;
// the refused tree is freed once (the sanitizer build sees a second free).
const char *const kNestedForms[] = {
    "x = E", "x += E", "a[0] = E", "a[0] += E", "a[E] = 1", "x = a[E]", "a[E] += 1",
};

std::string nested(const char *form, int depth) {
    std::string statement = form;
    statement.replace(statement.find('E'), 1, std::string(static_cast<size_t>(depth), '!') + "1");
    return statement;
}

const char kNestingClass[] =
    "@define UNUSED 0.\nController Main.\nNULL : Main {\n+ variables:\n  x (int).\n  a (4 ints).\n"
    "+ to get:\n  return x + a[0].\n";

void expectParsedOrRefused(int status, const std::string &messages, const std::string &what) {
    if (status == 0) return;
    EXPECT_NE(messages.find("Expression nested more than 1000 levels deep"), std::string::npos)
        << what << "\n"
        << messages;
}

TEST(NestingLimit, RefusedTreesAreFreedOnceInFiles) {
    for (const char *form : kNestedForms) {
        for (int depth = 995; depth <= 1001; depth++) {
            std::string messages;
            MessageCapture capture(messages);
            oxEngine *engine = oxNewZaEngine();
            std::string text = std::string(kNestingClass) + "+ to init:\n  " + nested(form, depth) + ".\n}\n";
            int status = oxLoadFiles(engine, text.c_str(), "nested.tz") == 1 ? 0 : 1;
            oxFreeZaEngine(engine);
            expectParsedOrRefused(status, messages, std::string(form) + " at " + std::to_string(depth));
        }
    }
}

TEST(NestingLimit, RefusedTreesAreFreedOnceWhenTyped) {
    std::string messages;
    MessageCapture capture(messages);
    oxEngine *engine = oxNewZaEngine();
    std::string text = std::string(kNestingClass) + "}\n";
    ASSERT_EQ(oxLoadSimulation(engine, text.c_str(), "nested.tz"), 1) << messages;
    for (const char *form : kNestedForms) {
        for (int depth = 995; depth <= 1001; depth++) {
            messages.clear();
            std::string line = nested(form, depth) + "\n";
            int status = oxParseSingleStatement(engine, line.c_str());
            if (status == 0) oxRunSingleStatement(engine);
            expectParsedOrRefused(status, messages, std::string(form) + " at " + std::to_string(depth));
        }
    }
    oxFreeZaEngine(engine);
}
}  // namespace

namespace {
// An @include naming a FIFO is refused before the FIFO is opened: opening one
// that has no writer would wait for ever.
TEST(Include, OfAFifoIsRefusedWithoutWaiting) {
    char pattern[] = "/tmp/orvex_fifo_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string fifo = std::string(pattern) + "/pipe.tz";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string messages;
    {
        MessageCapture capture(messages);
        oxEngine *engine = oxNewZaEngine();
        std::string text = "@include \"" + fifo + "\"\n" + controller("");
        EXPECT_EQ(oxLoadFiles(engine, text.c_str(), "fifo.tz"), -1);
        oxFreeZaEngine(engine);
    }
    unlink(fifo.c_str());
    rmdir(pattern);
    EXPECT_EQ(messages, "\"" + fifo + "\" is not a regular file\nCannot open \"" + fifo +
                            "\"\nFile Not Found: Error including file \"" + fifo +
                            "\" at line 1 of file \"fifo.tz\"\n");
}
}  // namespace

namespace {
size_t liveContainers() {
    size_t count = 0;
    for (const slHandleEntry &entry : gHandleTable)
        count += entry.kind() == SK_LIST || entry.kind() == SK_HASH;
    return count;
}

// Lists and hashes that only hold each other (a hash holding itself, a list
// holding itself, a hash and a list holding each other) are reclaimed when
// the engine is freed.
TEST(ContainerCycles, AreReclaimedWithTheEngine) {
    size_t before = liveContainers();
    std::string messages;
    MessageCapture capture(messages);
    oxEngine *engine = oxNewZaEngine();
    const char *text =
        "@define UNUSED 0.\nController Main.\nNULL : Main {\n+ variables:\n  h, g (hash).\n  l, m (list).\n"
        "+ to init:\n  h{\"me\"} = h.\n  l = { 1 }.\n  push l onto l.\n  m = { g }.\n  g{m} = m.\n"
        "+ to destroy:\n}\n";
    ASSERT_EQ(oxLoadSimulation(engine, text, "cycles.tz"), 1) << messages;
    EXPECT_GT(liveContainers(), before);
    oxFreeZaEngine(engine);
    EXPECT_EQ(liveContainers(), before);
}

// A container held from outside the containers survives, and so does what it
// reaches, even when a garbage cycle holds it too.
TEST(ContainerCycles, WhatIsHeldFromOutsideSurvives) {
    zaEvalList *kept = zaNewEvalList();
    zaEvalHash *loop = zaNewEvalHash();
    zaEvalHash *inner = zaNewEvalHash();
    zaEval key{AT_STRING, 1, {.stringValue = const_cast<char *>("self")}};
    zaEval self{AT_HASH, 1, {.hashValue = loop}};
    zaEvalHashStore(loop, &key, &self);  // the hash holds itself
    zaEval held{AT_LIST, 1, {.listValue = kept}};
    zaEval other{AT_STRING, 1, {.stringValue = const_cast<char *>("kept")}};
    zaEvalHashStore(loop, &other, &held);  // and the list kept from outside
    zaEval innerValue{AT_HASH, 1, {.hashValue = inner}};
    zaEvalListAppend(kept, &innerValue);  // which holds another hash
    zaUnretainEvalHash(inner);
    zaUnretainEvalHash(loop);  // now only its own entry holds it
    EXPECT_EQ(kept->retainCount, 2);
    zaReclaimContainerCycles();
    EXPECT_EQ(kept->retainCount, 1);
    EXPECT_EQ(slHandleGet<zaEvalList>(kept->handle, SK_LIST), kept);
    EXPECT_EQ(slHandleGet<zaEvalHash>(inner->handle, SK_HASH), inner);
    zaUnretainEvalList(kept);
}
}  // namespace
