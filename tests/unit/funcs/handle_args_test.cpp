// Handle arguments are checked by the registry before a function runs: every
// registered function that declares one is given a null, a freed and a
// wrong-kind handle in each handle position and must answer the error that
// names the function and the expected kind, without running. Tables
// registered later are covered by being registered.
#include <string>
#include <vector>

#include "lang/functions/internal.h"
#include "tests/unit/funcs/funcs_fixture.h"

namespace {

using langtest::captured;
using langtest::MessageCapture;

int gCalls = 0;
int countCall(zaEval *, zaEval *result, zaInstance *) {
    gCalls++;
    *result = zaIntEval(gCalls);
    return 1;
}

// Gives back the record of its first argument as a pointer of the kind
// named by its second, so tests can make pointer values through the registry.
int echoHandle(zaEval *arguments, zaEval *result, zaInstance *) {
    gCalls++;
    *result =
        zaHandleEval(static_cast<uint8_t>(arguments[1].values.intValue), zaHandleArg<void>(arguments[0]));
    return 1;
}

const char *articleFor(const char *name) {
    return std::string("aeiou").find(name[0]) != std::string::npos ? "an" : "a";
}

std::string expectedError(const zaCCall *function, int index, const std::string &got) {
    const char *kind = slHandleKindName(function->argKinds[index]);
    return std::string(function->name) + ": argument " + std::to_string(index + 1) + " must be " +
           articleFor(kind) + " " + kind + ", got " + got;
}

class HandleArgs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        ASSERT_NE(caller, nullptr);
    }

    // A value that passes a declared type: a live handle of the right kind
    // (a stand-in record, never reached), or a plain value of that type.
    zaEval validValue(const zaCCall *function, int index) {
        if (function->argKinds[index] != SK_FREE)
            return zaHandleEval(function->argKinds[index], &standIn[function->argKinds[index]]);
        switch (function->argTypes[index]) {
            case AT_INT:
                return zaIntEval(0);
            case AT_DOUBLE:
                return zaDoubleEval(0);
            case AT_STRING:
                return zaTestText("");
            case AT_VECTOR:
                return zaVectorEval({0, 0, 0});
            case AT_MATRIX:
                return zaMatrixEval({});
            default: {
                zaEval value = zaNullEval();
                value.type = function->argTypes[index];
                value.borrowed = 1;
                return value;
            }
        }
    }

    // Calls `function` with valid values except `bad` at `index`.
    int callWith(const zaCCall *function, int index, zaEval bad) {
        zaEval arguments[kMaxInternalArguments];
        for (int i = 0; i < function->argCount; i++)
            arguments[i] = i == index ? bad : validValue(function, i);
        zaEval out = zaNullEval();
        int status = zaCallInternalFunction(function, arguments, &out, caller);
        zaUnretainEval(&out);
        return status;
    }

    std::vector<const zaCCall *> registered() {
        std::vector<const zaCCall *> found;
        slList *symbols = zaNsSymbolList(engine->internalFunctions);
        for (slList *cell = symbols; cell; cell = cell->next) {
            auto *symbol = static_cast<zaSymbol *>(cell->data);
            if (symbol->kind == SYM_INTERNAL_FUNCTION)
                found.push_back(static_cast<const zaCCall *>(symbol->data));
        }
        slListFree(symbols);
        return found;
    }

    zaInstance *caller = nullptr;
    char standIn[SK_KIND_COUNT] = {};
};

TEST_F(HandleArgs, EveryHandleArgumentRefusesNullFreedAndWrongKind) {
    // Two functions of this test stand beside the system's tables, so the
    // walk covers a nullable argument and a handle after a plain one.
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "testLinkAndShape", countCall, AT_INT,
                            zaHandleType(SK_LINK), AT_DOUBLE, zaNullableHandleType(SK_SHAPE), 0),
              0);
    char freedRecord = 0;
    int checked = 0;
    for (const zaCCall *function : registered()) {
        for (int i = 0; i < function->argCount; i++) {
            uint8_t kind = function->argKinds[i];
            if (kind == SK_FREE) continue;
            checked++;
            uint32_t freed = slHandleOf(kind, &freedRecord);
            slHandleForget(&freedRecord);
            uint8_t otherKind = kind == SK_SHAPE ? SK_FILE : SK_SHAPE;
            struct Case {
                zaEval value;
                std::string got;
            };
            std::vector<Case> cases = {
                {{AT_POINTER, 0, {.handleValue = freed}}, "a freed handle"},
                {zaHandleEval(otherKind, &standIn[otherKind]),
                 std::string(articleFor(slHandleKindName(otherKind))) + " " + slHandleKindName(otherKind)},
            };
            if (!((function->nullableArgs >> i) & 1)) {
                cases.push_back({{AT_POINTER, 0, {.handleValue = 0}}, "a null pointer"});
                cases.push_back({zaIntEval(0), "a null pointer"});  // 0 converts to a null pointer
            }
            for (const Case &c : cases) {
                MessageCapture capture;
                gCalls = 0;
                EXPECT_EQ(callWith(function, i, c.value), -1) << function->name << " " << c.got;
                EXPECT_EQ(gCalls, 0) << function->name;
                EXPECT_NE(captured().find(expectedError(function, i, c.got)), std::string::npos)
                    << function->name << " argument " << i + 1 << ": " << captured();
            }
        }
    }
    EXPECT_GE(checked, 2);
    for (unsigned kind = 0; kind < SK_KIND_COUNT; kind++) slHandleForget(&standIn[kind]);
}

TEST_F(HandleArgs, LiveHandlesOfTheDeclaredKindReachTheFunction) {
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "testMaybeShape", countCall, AT_INT,
                            zaNullableHandleType(SK_SHAPE), 0),
              0);
    ASSERT_EQ(zaNewZamoCall(engine->internalFunctions, "testEcho", echoHandle, zaHandleType(SK_LINK),
                            zaHandleType(SK_SHAPE), AT_INT, 0),
              0);
    auto *maybe = static_cast<zaCCall *>(zaNsLookup(engine->internalFunctions, "testMaybeShape")->data);
    auto *echo = static_cast<zaCCall *>(zaNsLookup(engine->internalFunctions, "testEcho")->data);
    EXPECT_EQ(echo->returnType, AT_POINTER);
    EXPECT_EQ(echo->returnKind, SK_LINK);

    char shape = 0;
    gCalls = 0;
    zaEval null[] = {zaIntEval(0)};
    EXPECT_EQ(callWith(maybe, 0, null[0]), 1);  // a null where one is allowed
    EXPECT_EQ(callWith(maybe, 0, zaHandleEval(SK_SHAPE, &shape)), 1);
    EXPECT_EQ(gCalls, 2);

    zaEval arguments[] = {zaHandleEval(SK_SHAPE, &shape), zaIntEval(SK_LINK)};
    zaEval out = zaNullEval();
    ASSERT_EQ(zaCallInternalFunction(echo, arguments, &out, caller), 1);
    EXPECT_EQ(out.type, AT_POINTER);
    EXPECT_EQ(slHandleGet<char>(out.values.handleValue, SK_LINK), &shape);
    slHandleForget(&shape);
    EXPECT_EQ(slHandleKindOf(out.values.handleValue), SK_FREE);
}

TEST_F(HandleArgs, RegistrationRefusesUnknownTypes) {
    MessageCapture capture;
    EXPECT_EQ(zaNewZamoCall(engine->internalFunctions, "testBadKind", countCall, AT_INT,
                            zaHandleType(SK_KIND_COUNT), 0),
              -1);
    EXPECT_EQ(zaNewZamoCall(engine->internalFunctions, "testBadType", countCall, AT_INT, 99, 0), -1);
    EXPECT_EQ(zaNewZamoCall(engine->internalFunctions, "testBadResult", countCall, zaHandleType(SK_FREE), 0),
              -1);
    EXPECT_EQ(zaNsLookup(engine->internalFunctions, "testBadKind"), nullptr);
    EXPECT_NE(captured().find("internal function \"testBadKind\" declares an unknown type"),
              std::string::npos);
}

// The system's own tables declare the kind of every pointer they take: a
// plain AT_POINTER argument would reach its function unchecked.
TEST_F(HandleArgs, NoSystemFunctionTakesAnUncheckedPointer) {
    for (const zaCCall *function : registered())
        for (int i = 0; i < function->argCount; i++)
            EXPECT_FALSE(function->argTypes[i] == AT_POINTER && function->argKinds[i] == SK_FREE)
                << function->name << " argument " << i + 1;
}

}  // namespace
