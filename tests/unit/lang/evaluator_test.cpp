// The evaluator and method calls on trees built with the constructors the
// parser uses: init order, keyword matching, frames and recursion limits,
// freed instances, error reports and typed statements.
#include <cstdio>
#include <cstring>

#include "engine/loading.h"
#include "lang/evalList.h"
#include "lang/stringexp.h"
#include "lang_fixture.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

using langtest::captured;
using langtest::LangTest;
using langtest::MessageCapture;

// Builds small expression trees by hand, evaluates them against an instance and compares the
// result, the instance's variables and the captured messages. The helpers here make the nodes and
// read variables back; Calls adds a Calc class with a two-keyword method and an instance to call
// it on. Trees normally go through run, which consumes them, while a tree that must be evaluated
// again goes straight to zaEvalExp. Message text is compared exactly, so a MessageCapture has to
// be alive before the evaluation that reports.
class Evaluator : public LangTest {
protected:
    zaExp *load(zaMethod *method, zaObject *object, const char *name) {
        return zaNewLoadExp(method, object, name, file, 1);
    }
    zaExp *assign(zaMethod *method, zaObject *object, const char *name, zaExp *value) {
        return zaNewAssignExp(method, object, name, 0, value, file, 1);
    }
    // The operators are given by number: 1 adds and 3 multiplies, so binary(1, binary(3, a, 10),
    // b) is a * 10 + b.
    zaExp *binary(int op, zaExp *left, zaExp *right) { return zaNewBinaryExp(op, left, right, file, 1); }
    zaExp *returning(zaExp *value) { return zaNewExp(value, ET_RETURN, file, 1); }
    // Gives the same line to the message and to the statement; it comes back in the error report
    // and, in the stack trace test, in engine->errorLine. The temporary copy is freed as soon as
    // the node exists, so the node must not depend on that buffer.
    zaExp *die(zaMethod *method, zaObject *object, const char *text, int line) {
        char *copy = slStrdup(text);
        zaExp *message = zaNewStringExp(copy, method, object, file, line);
        slFree(copy);
        return zaNewExp(message, ET_DIE, file, line);
    }
    // Reads the raw four bytes at the variable's offset, past the evaluator, so a check does not
    // rely on the load code under test. The lookup result is used unchecked: the name must be a
    // variable of the class or of a superclass, as "order" is for Leaf.
    int intVariable(zaInstance *instance, const char *name) {
        zaSymbol *symbol = zaObjectLookup(instance->object, name, SYM_VARIABLE);
        int value = 0;
        std::memcpy(&value, instance->variableStorage + static_cast<zaVar *>(symbol->data)->offset, 4);
        return value;
    }
    // order = order * 10 + digit
    zaExp *appendDigit(zaMethod *method, zaObject *object, int digit) {
        // Each step shifts the earlier digits left, so the number records which inits ran and in
        // what order: 0 becomes 1, then 12, then 123. Running Leaf before Mid would give 132.
        return assign(method, object, "order",
                      binary(1, binary(3, load(method, object, "order"), integer(10)), integer(digit)));
    }
    // Frees the tree whatever the status, so a statement passed here cannot be used again. The
    // result stays with the caller, who must unretain it when it holds a string or a list.
    int run(zaInstance *instance, zaExp *statement, zaEval *result) {
        int status = zaEvalExp(statement, instance, result);
        zaFreeExp(statement);
        return status;
    }
};

TEST_F(Evaluator, InitRunsRootFirstAndStopsAtAFailure) {
    zaObject *top = makeClass("Top");
    addVar(top, "order", AT_INT);
    zaObject *mid = makeClass("Mid", top);
    zaObject *leaf = makeClass("Leaf", mid);
    setCode(makeMethod(top, "init"), {appendDigit(nullptr, top, 1)});
    zaMethod *midInit = makeMethod(mid, "init");
    setCode(midInit, {appendDigit(nullptr, mid, 2)});
    setCode(makeMethod(leaf, "init"), {appendDigit(nullptr, leaf, 3)});

    // zaNewInstance runs the init methods itself, which is why 123 is already there without a
    // further call.
    zaInstance *instance = zaNewInstance(leaf);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(intVariable(instance, "order"), 123);
    // self holds the Leaf record and super the Mid record
    zaEval value;
    ASSERT_EQ(run(instance, load(nullptr, leaf, "self"), &value), 1);
    EXPECT_EQ(static_cast<zaInstance *>(value.values.instanceValue), instance);
    ASSERT_EQ(run(instance, load(nullptr, leaf, "super"), &value), 1);
    EXPECT_EQ(static_cast<zaInstance *>(value.values.instanceValue), instance->superInstance);
    EXPECT_EQ(instance->superInstance->object, mid);
    // Numbering starts at 5 and the return value is the next unused number: three records take 5
    // to 7, giving 8. The root record, Top, has the last one.
    EXPECT_EQ(zaEnumerateInstance(instance, 5), 8);
    EXPECT_EQ(zaFindInstanceIndex(instance, 7)->object, top);
    dispose(instance);

    // The method's code array holds the only pointer to the old statement, so it is freed before
    // its slot is overwritten. The new statement then belongs to the method in the same way.
    zaFreeExp(static_cast<zaExp *>(midInit->code->data[0]));
    midInit->code->data[0] = die(midInit, mid, "mid failed", 9);
    MessageCapture capture;
    // Creating the record and running init are separated here, so the half-initialised instance is
    // still at hand for inspection after the failure.
    zaInstance *failed = zaMakeNewInstance(leaf, nullptr);
    EXPECT_EQ(zaTraceInit(leaf, failed), -1);
    EXPECT_EQ(intVariable(failed, "order"), 1);  // Top ran, Leaf did not
    EXPECT_NE(captured().find("execution stopped from within simulation: mid failed\n"), std::string::npos);
    EXPECT_NE(captured().find("... error in file \"test.tz\" at line 9\n"), std::string::npos);
    dispose(failed);
}

// Adds what the call tests share: Calc with an integer "count" that methods use as a trace of
// having run, and "sum", which returns a * 10 + b. The weighting makes swapped arguments visible,
// since 1 and 2 give 12 one way and 21 the other.
class Calls : public Evaluator {
protected:
    zaObject *object = nullptr;
    zaMethod *sum = nullptr;
    zaInstance *instance = nullptr;
    void SetUp() override {
        Evaluator::SetUp();
        object = makeClass("Calc");
        addVar(object, "count", AT_INT);
        sum = makeMethod(object, "sum", {{"with-a", "a", AT_INT}, {"with-b", "b", AT_INT}});
        setCode(
            sum,
            {returning(binary(1, binary(3, load(sum, object, "a"), integer(10)), load(sum, object, "b")))});
        // Made without running init, which Calc does not define; the tests below rely on count
        // starting at 0.
        instance = zaMakeNewInstance(object, nullptr);
    }
    // Undoes SetUp in reverse, so the instance goes before the base fixture is torn down.
    void TearDown() override {
        dispose(instance);
        Evaluator::TearDown();
    }
};

TEST_F(Calls, KeywordsMatchInAnyOrderAndConvert) {
    zaEval result;
    // A double for an integer parameter: 2.5 is cut to 2, so the sum is 2 * 10 + 4 = 24. Rounding
    // up would give 34.
    zaExp *twoPointFive = zaNewDoubleExp(2.5, file, 1);
    ASSERT_EQ(run(instance, call(object, self(), "sum", {{"with-b", integer(4)}, {"with-a", twoPointFive}}),
                  &result),
              1);
    EXPECT_EQ(result.type, AT_INT);
    EXPECT_EQ(result.values.intValue, 24);  // a = 2 after conversion
    // Evaluated through zaEvalExp because run would free the tree after the first round, and the
    // repeated rounds need the same call node.
    zaExp *again = call(object, self(), "sum", {{"with-a", integer(1)}, {"with-b", integer(2)}});
    for (int i = 0; i < 3; i++) {  // the call-site cache gives the same answer
        ASSERT_EQ(zaEvalExp(again, instance, &result), 1);
        EXPECT_EQ(result.values.intValue, 12);
    }
    zaFreeExp(again);
}

TEST_F(Calls, MisspeltAndUnknownKeywords) {
    zaEval result;
    MessageCapture capture;
    // Two keywords are passed and two are expected, so the method is found and the failure comes
    // from matching the names. The call further down passes only one, and there the lookup itself
    // fails, with a different message.
    EXPECT_EQ(run(instance, call(object, self(), "sum", {{"with-a", integer(1)}, {"with-bb", integer(2)}}),
                  &result),
              -1);
    EXPECT_EQ(captured().substr(0, captured().find('\n') + 1),
              "call to method \"sum\" missing keyword \"with-b\"\n");
    EXPECT_EQ(engine->errorType, 26);
    // Captured text accumulates, so it is emptied to make the next message the first line again.
    captured().clear();
    EXPECT_EQ(run(instance, call(object, self(), "sum", {{"with-a", integer(1)}}), &result), -1);
    EXPECT_EQ(captured().substr(0, captured().find('\n') + 1),
              "object type \"Calc\" does not respond to method \"sum\" with 1 keywords\n");
}

TEST_F(Calls, RecursionOverflowsAtTheSeventeenthThousandByteFrame) {
    zaMethod *down = makeMethod(object, "down");
    // The count goes up before the recursive call, so it equals the number of frames that were
    // really entered. Nothing in the body ends the recursion; only the stack limit does.
    setCode(down, {assign(down, object, "count", binary(1, load(down, object, "count"), integer(1))),
                   call(object, self(), "down", {}, 12)});
    // Replaces the method's own frame size with a round number to make the limit predictable: 16
    // frames, 16000 bytes, fit and a 17th is refused.
    down->frameSize = 1000;
    zaEval result;
    MessageCapture capture;
    EXPECT_EQ(run(instance, call(object, self(), "down"), &result), -2);
    EXPECT_EQ(intVariable(instance, "count"), 16);
    EXPECT_EQ(captured().substr(0, captured().find('\n') + 1),
              "Stack overflow in class \"Calc\" method \"down\"\n");
    EXPECT_EQ(engine->errorType, 0);  // no error code, no stack trace
    EXPECT_EQ(captured().find("tack trace"), std::string::npos);
    // The failure has to unwind every frame, leaving the engine with no current frame or record
    // for the next call.
    EXPECT_EQ(engine->framePointer, nullptr);
    EXPECT_EQ(engine->topRecord, nullptr);
}

TEST_F(Calls, MethodWithoutVariablesSkipsItsArguments) {
    // Has a visible side effect, raising count, so that evaluating it as an argument could not go
    // unnoticed.
    zaMethod *bump = makeMethod(object, "bump");
    setCode(bump, {assign(bump, object, "count", binary(1, load(bump, object, "count"), integer(1))),
                   returning(integer(5))});
    zaMethod *ignore = makeMethod(object, "ignore", {{"with", "unused", AT_INT}});
    setCode(ignore, {returning(integer(9))});
    MessageCapture capture;
    // Has to run before the call, since the skipping depends on noVariables. The body of "ignore"
    // never loads its parameter, so the argument is not evaluated and count stays 0 instead of
    // becoming 1.
    zaUnusedInstanceVarWarning(object);
    ASSERT_TRUE(ignore->noVariables);
    zaEval result;
    ASSERT_EQ(
        run(instance, call(object, self(), "ignore", {{"with", call(object, self(), "bump")}}), &result), 1);
    EXPECT_EQ(result.values.intValue, 9);
    EXPECT_EQ(intVariable(instance, "count"), 0);
}

TEST_F(Calls, StackTraceOfAnErrorThreeCallsDeep) {
    zaMethod *c = makeMethod(object, "c");
    setCode(c, {die(c, object, "deep", 30)});
    zaMethod *b = makeMethod(object, "b");
    setCode(b, {call(object, self(), "c", {}, 20)});
    zaMethod *a = makeMethod(object, "a");
    setCode(a, {call(object, self(), "b", {}, 10)});
    zaEval result;
    MessageCapture capture;
    EXPECT_EQ(run(instance, call(object, self(), "a"), &result), -2);
    char expected[512];
    // Built at run time because the trace prints the instance's address. All three entries show
    // the same one, as each method calls the next on self.
    std::snprintf(expected, sizeof expected,
                  "execution stopped from within simulation: deep\n"
                  "orvex engine tack trace:\n"
                  "0) Calc (%p) a (line 7 of \"test.tz\")\n"
                  "1) Calc (%p) b (line 7 of \"test.tz\")\n"
                  "2) Calc (%p) c (line 7 of \"test.tz\")\n"
                  "... error in file \"test.tz\" at line 30\n",
                  static_cast<void *>(instance), static_cast<void *>(instance),
                  static_cast<void *>(instance));
    EXPECT_EQ(captured(), expected);
    EXPECT_EQ(engine->errorType, 13);
    EXPECT_STREQ(engine->errorFile, "test.tz");
    EXPECT_EQ(engine->errorLine, 30);
}

TEST_F(Calls, FreedInstanceIsFalseAndRefusesCalls) {
    zaInstance *other = zaMakeNewInstance(object, nullptr);
    zaMethod *test = makeMethod(object, "test", {{"with", "target", AT_INSTANCE}});
    // Uses the instance reference itself as the condition, so the method returns 1 for a live
    // target and 0 for a freed one.
    zaExp *condition =
        zaNewIfExp(load(test, object, "target"), returning(integer(1)), returning(integer(0)), file, 1);
    setCode(test, {condition});
    zaEval result;
    ASSERT_EQ(zaCallMethodByNameWithArgs(instance, "test", nullptr, 0, &result), -1);  // wrong keyword count
    zaEval argument;
    argument.type = AT_INSTANCE;
    argument.borrowed = 0;
    argument.values.instanceValue = other;
    zaEval arguments[1] = {argument};
    ASSERT_EQ(zaCallMethod(instance, instance, test, arguments, 1, &result), 1);
    EXPECT_EQ(result.values.intValue, 1);

    MessageCapture capture;
    zaReleaseInstance(other);  // other has no destroy: reported, then released
    EXPECT_EQ(other->status, IS_RELEASED);
    // Sets the argument up afresh, so the second call does not depend on what the first left in
    // the array. The call still succeeds with status 1; only the truth of the reference has
    // changed.
    arguments[0] = argument;
    ASSERT_EQ(zaCallMethod(instance, instance, test, arguments, 1, &result), 1);
    EXPECT_EQ(result.values.intValue, 0);

    captured().clear();
    zaEval target = argument;
    EXPECT_EQ(zaCallMethodByName(other, "sum", &result), -1);
    // Built without a target because the freed one is handed directly to zaRealEvalMethodCall,
    // which takes the call record stored in the node's pointerValue.
    zaExp *node = call(object, nullptr, "sum", {{"with-a", integer(1)}, {"with-b", integer(2)}});
    EXPECT_EQ(zaRealEvalMethodCall(static_cast<zaMethodExp *>(node->values.pointerValue), &target, instance,
                                   &result),
              -1);
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  "method \"sum\" being called with freed object of class \"Calc\" (%p)\n",
                  static_cast<void *>(other));
    EXPECT_NE(captured().find(expected), std::string::npos);
    zaFreeExp(node);

    // With protection off the record goes away and the reference reads null.
    engine->freedInstanceProtection = 0;
    zaFreeInstance(other);
    // Restored at once, so that the teardown runs with the usual setting.
    engine->freedInstanceProtection = 1;
    EXPECT_EQ(static_cast<zaInstance *>(target.values.instanceValue), nullptr);
    zaEval truth;
    zaEvalTruth(&target, &truth, instance);
    EXPECT_EQ(truth.values.intValue, 0);
}

TEST_F(Calls, ReferenceVariablesReleaseTheirValues) {
    zaObject *holder = makeClass("Holder");
    addVar(holder, "name", AT_STRING);
    addVar(holder, "items", AT_LIST);
    zaInstance *h = zaMakeNewInstance(holder, nullptr);
    // Taken after the instance was made, so its handle is part of the count. That is why the final
    // figure is one below this one.
    int live = slHandleLiveCount();
    zaEval result;
    char text[] = "abc";
    ASSERT_EQ(
        run(h, assign(nullptr, holder, "name", zaNewStringExp(text, nullptr, holder, file, 1)), &result), 1);
    // The result of an assignment holds its own reference to the string; left unreleased, it would
    // upset the handle counts below.
    zaUnretainEval(&result);
    ASSERT_EQ(run(h, load(nullptr, holder, "items"), &result), 1);  // reading creates the list
    zaEvalList *items = result.values.listValue;
    // One reference belongs to the variable and one to the result. Releasing the result leaves the
    // list alive in the variable until the instance is disposed.
    EXPECT_EQ(items->retainCount, 2);
    zaUnretainEval(&result);
    EXPECT_EQ(slHandleLiveCount(), live + 2);
    ASSERT_EQ(run(h, load(nullptr, holder, "name"), &result), 1);
    EXPECT_STREQ(result.values.stringValue, "abc");
    zaUnretainEval(&result);
    dispose(h);
    EXPECT_EQ(slHandleLiveCount(), live - 1);  // the string entry, the list and the instance handle are gone
}

TEST_F(Calls, TypedStatementAssignsTheControllersVariable) {
    engine->controller = instance;
    zaMethod *input = zaNewMethod("internal-user-input-method", nullptr, "<user-input>", 0);
    zaMethodAddVar(zaNewZaVar("caller", zaNewZaVarType(AT_INSTANCE, 1, 0, nullptr)), input);
    zaStoreInstanceMethod(object, "internal-user-input-method", input);
    engine->userInputMethod = input;
    // The engine owns the statement from here: running it also clears the pointer, and the test
    // does not free it. It is built in the scope of the input method, yet "count" resolves to the
    // controller's variable.
    engine->singleStatement = assign(input, object, "count", integer(3));
    EXPECT_EQ(oxRunSingleStatement(engine), 1);
    EXPECT_EQ(intVariable(instance, "count"), 3);
    EXPECT_EQ(engine->singleStatement, nullptr);
    EXPECT_EQ(oxRunSingleStatement(engine), 1);  // nothing left to run
    // The teardown disposes this instance, so the engine must not keep pointing to it.
    engine->controller = nullptr;
}
