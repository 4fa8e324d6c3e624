// Engine iteration driving the evaluator: iterate order, an instance freed
// during the iterate pass, and due events firing one per iteration in time
// order with the world's age set to the event's time while it runs.
#include <cstdio>

#include "lang/functions/internal.h"
#include "lang/stringexp.h"
#include "lang_fixture.h"
#include "sim/world.h"
#include "util/memory.h"
#include "util/text.h"

using langtest::captured;
using langtest::LangTest;
using langtest::MessageCapture;

namespace {
// Runs whole engine iterations over instances of one class, Worker, whose methods print their
// label, so the captured text is a log of what ran and in which order. An instance takes part once
// make has added it to the engine, and setVictim chooses what its iterate method frees. The native
// function below receives no engine, so it reads the world through this pointer, which must be set
// before an event calls it.
oxEngine *gAgeEngine = nullptr;
// Fills in only the number; the result type, AT_DOUBLE, is stated where the function is
// registered.
int worldAge(zaEval *, zaEval *result, zaInstance *) {
    result->values.doubleValue = gAgeEngine->world->age;
    return 1;
}
}  // namespace

class Iteration : public LangTest {
protected:
    zaObject *worker = nullptr;
    zaExp *printExp(std::vector<zaExp *> items) {
        slArray *array = slNewArray(static_cast<int>(items.size()), 0);
        for (size_t i = 0; i < items.size(); i++) array->data[i] = items[i];
        return zaNewPrintExp(array, 1, file, 1);
    }
    // The label is not inserted here: "$label" is replaced when the node is evaluated, so one tree
    // prints "iterate a" for one instance and "iterate b" for another.
    zaExp *text(zaMethod *method, const char *literal) {
        char *copy = slStrdup(literal);
        zaExp *node = zaNewStringExp(copy, method, worker, file, 1);
        slFree(copy);
        return node;
    }
    // The order of calls to this helper is the order in which the instances iterate. The label is
    // marked as borrowed because it is a literal that the value does not own.
    zaInstance *make(const char *label) {
        zaInstance *instance = zaMakeNewInstance(worker, nullptr);
        zaEval value;
        value.type = AT_STRING;
        value.borrowed = 1;
        value.values.stringValue = const_cast<char *>(label);
        zaSymbol *symbol = zaObjectLookup(worker, "label", SYM_VARIABLE);
        zaSetVariable(instance->variableStorage + static_cast<zaVar *>(symbol->data)->offset, AT_STRING,
                      &value, instance);
        oxAddObjectToEngine(engine, instance);
        return instance;
    }
    // A null victim is allowed and turns the freeing off, because iterate tests the variable
    // first.
    void setVictim(zaInstance *instance, zaInstance *victim) {
        zaEval value;
        value.type = AT_INSTANCE;
        value.borrowed = 0;
        value.values.instanceValue = victim;
        zaSymbol *symbol = zaObjectLookup(worker, "victim", SYM_VARIABLE);
        zaSetVariable(instance->variableStorage + static_cast<zaVar *>(symbol->data)->offset, AT_INSTANCE,
                      &value, instance);
    }
    void SetUp() override {
        LangTest::SetUp();
        worker = makeClass("Worker");
        addVar(worker, "label", AT_STRING);
        addVar(worker, "victim", AT_INSTANCE);
        // The condition around the free keeps the warning for a null victim out of the captured
        // text, which the tests compare in full.
        zaMethod *iterate = makeMethod(worker, "iterate");
        // print "iterate $label". free victim.  (freeing null only warns)
        setCode(iterate,
                {printExp({text(iterate, "iterate $label")}),
                 zaNewIfExp(zaNewLoadExp(iterate, worker, "victim", file, 1),
                            zaNewExp(zaNewLoadExp(iterate, worker, "victim", file, 1), ET_FREE, file, 1),
                            nullptr, file, 1)});
        // Needed even apart from its output: releasing an instance whose class has no destroy is
        // reported, and that report would end up in the compared text.
        zaMethod *destroy = makeMethod(worker, "destroy");
        setCode(destroy, {printExp({text(destroy, "destroy $label")})});
    }
};

TEST_F(Iteration, OrderAndAnInstanceFreedDuringThePass) {
    zaInstance *a = make("a");
    zaInstance *b = make("b");
    zaInstance *c = make("c");
    make("d");
    setVictim(a, b);  // a frees b before b's turn; c moves into b's slot
    (void)c;
    MessageCapture capture;
    // The pass must not simply step to the next slot after a frees b, or c, which has moved down,
    // would miss its turn. The expected text has c and d exactly once each.
    ASSERT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(captured(), "iterate a\ndestroy b\niterate c\niterate d\n");
    EXPECT_EQ(engine->instanceCount, 3);
    setVictim(a, nullptr);
    captured().clear();
    ASSERT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(captured(), "iterate a\niterate c\niterate d\n");
}

TEST_F(Iteration, EventsFireInTimeOrderOnePerIteration) {
    gAgeEngine = engine;
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "testWorldAge", worldAge, AT_DOUBLE, 0), 0);
    zaSymbol *ageFunction = zaNsLookup(engine->internalFunctions, "testWorldAge");
    zaMethod *tick = makeMethod(worker, "tick");
    // Prints the age as seen from inside the event, which is the only moment it differs from the
    // 1.0 set below.
    setCode(tick, {printExp({text(tick, "tick"), zaNewCCallExp(engine, ageFunction, nullptr, file, 1)})});
    zaInstance *instance = make("e");
    engine->world->age = 1.0;
    // Booked as 5, 3, 4, so firing in booking order, or in reverse, would not give the expected 3,
    // 4, 5.
    oxNewEvent(engine, instance, "tick", 5.0);
    oxNewEvent(engine, instance, "tick", 3.0);
    oxNewEvent(engine, instance, "tick", 4.0);
    engine->iterationStepSize = 10.0;  // all three are due at once
    MessageCapture capture;
    // Although all events are due, each iteration fires one, after the iterate pass. The first
    // prints "iterate e" and then "tick 3.000000".
    for (double expected : {3.0, 4.0, 5.0}) {
        captured().clear();
        ASSERT_EQ(oxEngineIterate(engine), 1);
        char line[64];
        std::snprintf(line, sizeof line, "iterate e\ntick %f\n", expected);
        EXPECT_EQ(captured(), line);
        EXPECT_EQ(engine->world->age, 1.0);  // restored after the event
    }
    captured().clear();
    // A fourth iteration shows that fired events are gone and do not repeat.
    ASSERT_EQ(oxEngineIterate(engine), 1);
    EXPECT_EQ(captured(), "iterate e\n");
}
