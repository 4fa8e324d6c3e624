// An engine for calling internal functions directly, the way the evaluator
// does once it has converted the arguments to their declared types.
#pragma once

#include <vector>

#include "lang/functions/internal.h"
#include "tests/unit/lang/lang_fixture.h"

// A borrowed text, as a string held in a variable arrives.
inline zaEval zaTestText(const char *value) {
    return langtest::referenceEval(AT_STRING, const_cast<char *>(value), 1);
}

// A root class Base, which answers destroy; instances made by instanceOf join
// the engine's table, so freeing the engine frees them.
class FuncsTest : public langtest::LangTest {
protected:
    void SetUp() override {
        LangTest::SetUp();
        ASSERT_NE(engine, nullptr);
        base = makeClass("Base");
        makeMethod(base, "destroy");
        zaEvalSetNull(&result);
    }
    void TearDown() override {
        zaUnretainEval(&result);
        LangTest::TearDown();
    }

    // Calls the registered function `name` as a script would, with argument
    // values that the call owns and releases; its value goes to `result`.
    int callNamed(const char *name, std::vector<zaEval> arguments, zaInstance *caller) {
        zaSymbol *symbol = zaNsLookup(engine->internalFunctions, name);
        EXPECT_NE(symbol, nullptr) << name;
        if (!symbol) return -2;
        zaUnretainEval(&result);
        return zaCallInternalFunction(static_cast<const zaCCall *>(symbol->data), arguments.data(), &result,
                                      caller);
    }

    zaInstance *instanceOf(zaObject *object) {
        zaInstance *instance = zaNewInstance(object);
        if (instance) oxAddObjectToEngine(engine, instance);
        return instance;
    }

    zaObject *base = nullptr;
    zaEval result;
};
