// One iteration of the engine, on classes built directly with the object
// model: each method body is one call of the internal function "record",
// which notes the method's tag, the level it runs on and the world's age.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "lang/expression.h"
#include "lang/functions/internal.h"
#include "lang/namespace.h"
#include "lang/object.h"
#include "sim/world.h"
#include "tests/unit/message_capture.h"
#include "util/error.h"
#include "util/list.h"

namespace {
using orvextest::MessageCapture;

struct Call {
    int tag;
    zaInstance *level;
    double age;
};

std::vector<Call> gCalls;
oxEngine *gEngine = nullptr;
// Run after a call is recorded; its answer is the function's status.
std::function<int(int tag, zaInstance *level)> gHook;

int recordCall(zaEval *arguments, zaEval *, zaInstance *caller) {
    int tag = arguments[0].values.intValue;
    gCalls.push_back({tag, caller, gEngine->world->age});
    return gHook ? gHook(tag, caller) : 1;
}

class IterateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        gHook = nullptr;
        engine = gEngine = oxNewZaEngine();
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "record", recordCall, AT_NULL, AT_INT, 0), 0);
    }
    void TearDown() override {
        gHook = nullptr;
        oxFreeZaEngine(engine);
        gEngine = nullptr;
    }

    zaObject *newClass(const char *name, zaObject *parent = nullptr) {
        return zaNewObject(engine, name, nullptr, parent, 1.0f);
    }

    // Gives the class a keyword-less method whose body is record(tag).
    void addMethod(zaObject *object, const char *name, int tag) {
        zaMethod *method = zaNewMethod(name, nullptr, "test.tz", tag);
        zaSymbol *record = zaNsLookup(engine->internalFunctions, "record");
        slList *arguments = slListPrepend(nullptr, zaNewIntExp(tag, "test.tz", tag));
        zaExp *call = zaNewCCallExp(engine, record, arguments, "test.tz", tag);
        slListFree(arguments);
        slList *statements = slListPrepend(nullptr, call);
        method->code = slListToArray(statements);
        slListFree(statements);
        zaMethodAlignStack(method);
        ASSERT_EQ(zaStoreInstanceMethod(object, name, method), 0);
    }

    zaInstance *add(zaObject *object) {
        zaInstance *instance = zaNewInstance(object);
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(oxAddObjectToEngine(engine, instance), 0);
        return instance;
    }

    std::vector<int> tags() const {
        std::vector<int> out;
        for (const Call &call : gCalls) out.push_back(call.tag);
        return out;
    }

    oxEngine *engine = nullptr;
};
}  // namespace

TEST_F(IterateTest, IterateThenPostIterateOnTheDefiningLevel) {
    zaObject *base = newClass("Base");
    zaObject *derived = newClass("Derived", base);
    addMethod(base, "iterate", 1);
    addMethod(base, "post-iterate", 2);
    addMethod(derived, "iterate", 3);
    zaInstance *a = add(base);
    zaInstance *b = add(derived);
    EXPECT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 3, 2, 2}));
    EXPECT_EQ(gCalls[0].level, a);
    EXPECT_EQ(gCalls[1].level, b);
    // The inherited post-iterate runs on b's Base level.
    EXPECT_EQ(gCalls[3].level, b->superInstance);
    EXPECT_EQ(gCalls[3].level->object, base);
}

// Making and adopting an instance looks its class's init, iterate and
// post-iterate up once; a method a class gains later, even an ancestor,
// is seen by the next instance.
TEST_F(IterateTest, AMethodAddedAfterABirthIsSeenByTheNext) {
    zaObject *base = newClass("Base");
    zaObject *derived = newClass("Derived", base);
    add(derived);
    EXPECT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(tags(), std::vector<int>{});
    addMethod(base, "init", 4);
    addMethod(base, "post-iterate", 2);
    addMethod(derived, "iterate", 3);
    zaInstance *second = add(derived);
    EXPECT_EQ(tags(), std::vector<int>{4});
    EXPECT_EQ(gCalls[0].level, second->superInstance);
    gCalls.clear();
    EXPECT_EQ(oxEngineIterate(engine), 1);
    // The first instance's entry keeps what was found when it was adopted.
    EXPECT_EQ(tags(), (std::vector<int>{3, 2}));
    EXPECT_EQ(gCalls[1].level, second->superInstance);
}

// A release looks destroy up with them: a class without one reports it, and
// one that an ancestor gains later runs, on the ancestor's level, at the next
// release.
TEST_F(IterateTest, ADestroyAddedAfterAReleaseRunsOnItsLevelAtTheNext) {
    zaObject *base = newClass("Base");
    zaObject *derived = newClass("Derived", base);
    {
        MessageCapture capture;
        zaReleaseInstance(add(derived));
        EXPECT_EQ(capture.text.substr(0, capture.text.find('\n') + 1),
                  "object type \"Derived\" does not respond to method \"destroy\"\n");
    }
    addMethod(base, "destroy", 5);
    zaInstance *second = add(derived);
    zaReleaseInstance(second);
    ASSERT_EQ(tags(), std::vector<int>{5});
    EXPECT_EQ(gCalls[0].level, second->superInstance);
}

TEST_F(IterateTest, InstanceReleasedDuringPassIsFreedAndItsSuccessorStillCalled) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "iterate", 1);
    addMethod(thing, "post-iterate", 2);
    zaInstance *x = add(thing);
    zaInstance *y = add(thing);
    zaInstance *z = add(thing);
    gHook = [&](int tag, zaInstance *level) {
        if (tag == 1 && level == x) zaReleaseInstance(y);
        return 1;
    };
    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[0].level, x);
    EXPECT_EQ(gCalls[1].level, z);  // took y's slot and was still called
    EXPECT_EQ(gCalls[2].level, x);
    EXPECT_EQ(gCalls[3].level, z);
    ASSERT_EQ(engine->instanceCount, 2);
    EXPECT_EQ(oxInstanceAt(engine, 1)->instance, z);
    EXPECT_EQ(thing->instanceCount, 2);
}

TEST_F(IterateTest, InstanceAddedDuringPassIsCalledInThatPass) {
    zaObject *parent = newClass("Spawner");
    zaObject *child = newClass("Child");
    addMethod(parent, "iterate", 1);
    addMethod(child, "iterate", 5);
    add(parent);
    zaInstance *spawned = nullptr;
    gHook = [&](int tag, zaInstance *) {
        if (tag == 1 && !spawned) spawned = add(child);
        return 1;
    };
    EXPECT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(tags(), (std::vector<int>{1, 5}));
    EXPECT_EQ(gCalls[1].level, spawned);
}

TEST_F(IterateTest, FailingMethodEndsIterationAndFreesLock) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "iterate", 1);
    addMethod(thing, "post-iterate", 2);
    zaInstance *first = add(thing);
    add(thing);
    gHook = [&](int, zaInstance *level) { return level == first ? -1 : 1; };
    MessageCapture messages;
    EXPECT_LT(oxEngineIterate(engine), 0);
    // The failing call is located at its statement, once.
    EXPECT_EQ(messages.text, "... error in file \"test.tz\" at line 1\n");
    EXPECT_EQ(tags(), (std::vector<int>{1}));  // later instances of the pass not visited
    ASSERT_EQ(pthread_mutex_trylock(&engine->lock), 0);
    pthread_mutex_unlock(&engine->lock);
}

TEST_F(IterateTest, EmptyEngineIteratesAndStopFlagAnswersZero) {
    EXPECT_EQ(oxEngineIterate(engine), 1);
    engine->simulationWillStop = 1;
    EXPECT_EQ(oxEngineIterate(engine), 0);
}

TEST_F(IterateTest, OneDueEventPerIterationAtItsOwnTime) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "ring", 7);
    addMethod(thing, "chime", 8);
    zaInstance *bell = add(thing);
    engine->world->age = 2.0;
    engine->iterationStepSize = 1.0;
    oxNewEvent(engine, bell, "chime", 2.75);
    oxNewEvent(engine, bell, "ring", 2.5);
    oxNewEvent(engine, bell, "ring", 9.0);  // not due

    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].tag, 7);
    EXPECT_EQ(gCalls[0].age, 2.5);
    EXPECT_EQ(engine->world->age, 2.0);  // put back after the event

    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[1].tag, 8);
    EXPECT_EQ(gCalls[1].age, 2.75);
    EXPECT_EQ(engine->world->age, 2.0);

    EXPECT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(oxEventCount(engine), 1);
}

TEST_F(IterateTest, FailingEventKeepsItsTimeAsAge) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "ring", 7);
    zaInstance *bell = add(thing);
    engine->iterationStepSize = 1.0;
    oxNewEvent(engine, bell, "ring", 0.5);
    gHook = [](int, zaInstance *) { return -1; };
    MessageCapture messages;
    EXPECT_LT(oxEngineIterate(engine), 0);
    EXPECT_EQ(messages.text, "... error in file \"test.tz\" at line 7\n");
    EXPECT_EQ(engine->world->age, 0.5);
    EXPECT_EQ(oxEventCount(engine), 0);
}

// Taking an instance out of the table during the pass (itself or one already
// visited) leaves every other instance's call in place, in order.
TEST_F(IterateTest, RemovalFromTheEngineDuringThePassSkipsNoOtherInstance) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "iterate", 1);
    zaInstance *w = add(thing);
    zaInstance *x = add(thing);
    zaInstance *y = add(thing);
    zaInstance *z = add(thing);
    gHook = [&](int, zaInstance *level) {
        if (level == x) oxRemoveObject(engine, x);
        if (level == y) oxRemoveObject(engine, w);
        return 1;
    };
    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 4u);
    EXPECT_EQ(gCalls[2].level, y);
    EXPECT_EQ(gCalls[3].level, z);
    EXPECT_EQ(engine->instanceCount, 2);
    gCalls.clear();
    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].level, y);
    EXPECT_EQ(gCalls[1].level, z);
    oxAddObjectToEngine(engine, x);  // back in, at the end
    EXPECT_EQ(oxInstanceAt(engine, 2)->instance, x);
}

TEST_F(IterateTest, AddingTwiceIsReportedAndTableGrows) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "iterate", 1);
    std::vector<zaInstance *> added;
    for (int i = 0; i < 20; i++) added.push_back(add(thing));
    EXPECT_EQ(engine->instanceCapacity, 32);
    {
        MessageCapture messages(50);
        EXPECT_EQ(oxAddObjectToEngine(engine, added[3]), 0);
        EXPECT_NE(messages.text.find(" (Thing) already in engine\n"), std::string::npos) << messages.text;
    }
    EXPECT_EQ(engine->instanceCount, 20);
    EXPECT_EQ(oxEngineIterate(engine), 1);
    ASSERT_EQ(gCalls.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(gCalls[i].level, added[i]);
}

TEST_F(IterateTest, InitMakesControllerAndFreeingRunsDestroy) {
    zaObject *control = newClass("Control");
    zaObject *thing = newClass("Thing");
    addMethod(control, "init", 1);
    addMethod(control, "destroy", 2);
    addMethod(thing, "destroy", 3);
    ASSERT_EQ(oxInit(engine, control), 1);
    ASSERT_NE(engine->controller, nullptr);
    EXPECT_EQ(engine->instanceCount, 1);
    EXPECT_EQ(oxInstanceAt(engine, 0)->instance, engine->controller);
    add(thing);
    EXPECT_EQ(tags(), (std::vector<int>{1}));
    oxFreeZaEngine(engine);
    // Table instances first, the controller after them.
    EXPECT_EQ(tags(), (std::vector<int>{1, 3, 2}));
    engine = gEngine = oxNewZaEngine();
}

TEST_F(IterateTest, EventOfAFreedInstanceIsDroppedUncalled) {
    zaObject *thing = newClass("Thing");
    addMethod(thing, "ring", 7);
    addMethod(thing, "destroy", 9);
    zaInstance *bell = zaNewInstance(thing);
    ASSERT_NE(bell, nullptr);
    engine->iterationStepSize = 1.0;
    oxNewEvent(engine, bell, "ring", 0.5);
    engine->freedInstanceProtection = 0;  // the record really goes away
    zaReleaseInstance(bell);
    zaFreeInstance(bell);
    EXPECT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(tags(), (std::vector<int>{9}));  // destroy ran, the event did not
    EXPECT_EQ(oxEventCount(engine), 0);
    EXPECT_EQ(engine->world->age, 0.0);
}
