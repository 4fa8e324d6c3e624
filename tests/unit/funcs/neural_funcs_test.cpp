// The neural-layer functions through the registry: building a chain, the
// refusals with their messages (none of which changes the network), and
// training through backProp.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "lang/evalList.h"
#include "tests/unit/funcs/funcs_fixture.h"
#include "util/ff.h"
#include "util/handle.h"

namespace {

using langtest::captured;
using langtest::MessageCapture;

// Builds a small network of two input nodes feeding one output node for each test and works on it
// by function name. Layers are passed around as handle numbers: newLayer takes the number from
// result, layer wraps it into an argument again, and record looks up the live layer so that
// weights and outputs can be compared directly. The network is freed through its output layer,
// which takes the input layer with it.
class NeuralFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        // The null handle as previous layer makes this the input layer; the output layer can only
        // be created after it, since it needs its handle.
        inputs = newLayer(2, 0);
        output = newLayer(1, inputs);
        ASSERT_NE(output, 0u);
    }
    void TearDown() override {
        // Skipped when a test has already freed the network. It has to come before the base class
        // teardown, because the call still goes through the fixture's engine, and it names the
        // output layer because freeNetwork refuses a layer that feeds another.
        if (slHandleKindOf(output) == SK_NEURAL_LAYER) callNamed("freeNetwork", {layer(output)}, caller);
        FuncsTest::TearDown();
    }

    // Wraps the bare number without checking it, so 0 can be passed as a null pointer.
    static zaEval layer(uint32_t handle) { return {AT_POINTER, 0, {.handleValue = handle}}; }
    static zaEval numbers(std::initializer_list<double> values) {
        zaEvalList *list = zaNewEvalList();
        for (double v : values) {
            zaEval value = zaDoubleEval(v);
            zaEvalListAppend(list, &value);
        }
        return {AT_LIST, 0, {.listValue = list}};
    }
    uint32_t newLayer(int nodes, uint32_t previous) {
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(callNamed("newFFLayer", {zaIntEval(nodes), layer(previous)}, caller), 1);
        return result.values.handleValue;
    }
    // The live layer a handle names (a test failure otherwise).
    static snFFLayer &record(uint32_t handle) {
        snFFLayer *layer = slHandleGet<snFFLayer>(handle, SK_NEURAL_LAYER);
        // A reference has no null to return, so a stale handle ends the test with an exception
        // instead of a bad access.
        if (!layer) throw std::logic_error("no live neural layer");
        return *layer;
    }

    zaInstance *caller = nullptr;
    uint32_t inputs = 0, output = 0;
};

TEST_F(NeuralFuncs, NewLayersChainOntoTheirPreviousLayer) {
    EXPECT_EQ(record(output).previous, &record(inputs));
    EXPECT_EQ(record(output).inputLayer, &record(inputs));
    ASSERT_EQ(callNamed("feedForward", {layer(output), numbers({0, 0})}, caller), 1);
    ASSERT_EQ(callNamed("getValue", {layer(output), zaIntEval(0)}, caller), 1);
    // With both inputs at 0 the weights contribute nothing, which leaves the logistic function at
    // -1.5, about 0.182, whatever weights the layer started with.
    EXPECT_NEAR(result.values.doubleValue, 1 / (1 + std::exp(1.5)), 1e-15);
    ASSERT_EQ(
        callNamed("setWeight", {layer(output), zaIntEval(0), zaIntEval(1), zaDoubleEval(-0.25)}, caller), 1);
    ASSERT_EQ(callNamed("getWeight", {layer(output), zaIntEval(0), zaIntEval(1)}, caller), 1);
    EXPECT_EQ(result.values.doubleValue, -0.25);
}

TEST_F(NeuralFuncs, RefusalsPrintTheirMessageAndChangeNothing) {
    // Feeding zeros first gives the input layer known outputs, so values written by a refused
    // feedForward would show up in the last check.
    ASSERT_EQ(callNamed("feedForward", {layer(output), numbers({0, 0})}, caller), 1);
    // A copy, not a reference, so it keeps the old weights if a call changes the layer.
    const std::vector<double> weightsBefore = record(output).weights;
    const double outputBefore = record(output).outputs[0];
    struct Case {
        const char *function;
        std::vector<zaEval> arguments;
        std::string message;
    };
    // The bounds follow from the 2-1 network: node 1 is the first past the single output node, and
    // 2 the first past the two nodes of the previous layer. -1 tests the lower end of each range.
    const std::vector<Case> cases = {
        {"newFFLayer",
         {zaIntEval(0), layer(0)},
         "newFFLayer called with 0 nodes (a layer needs at least one)\n"},
        {"getValue", {layer(output), zaIntEval(1)}, "getValue called with out of bounds node number"},
        {"getValue", {layer(output), zaIntEval(-1)}, "getValue called with out of bounds node number"},
        {"getWeight",
         {layer(inputs), zaIntEval(0), zaIntEval(0)},
         "getWeight called on input layer (no weights to be retrieved)"},
        {"setWeight",
         {layer(inputs), zaIntEval(0), zaIntEval(0), zaDoubleEval(1)},
         "setWeight called on input layer (no weights to be set)"},
        {"getWeight",
         {layer(output), zaIntEval(1), zaIntEval(0)},
         "getWeight called with out of bounds node number"},
        {"setWeight",
         {layer(output), zaIntEval(0), zaIntEval(2), zaDoubleEval(1)},
         "setWeight called with out of bounds node number from previous layer"},
        {"getWeight",
         {layer(output), zaIntEval(0), zaIntEval(-1)},
         "getWeight called with out of bounds node number from previous layer"},
        {"feedForward",
         {layer(output), numbers({1, 1, 1})},
         "feedForward expects list matching size of network input layer (2 inputs, list is size 3)"},
        {"backProp",
         {layer(output), numbers({1, 0})},
         "backProp expects list matching size of network output layer"},
        {"freeNetwork",
         {layer(inputs)},
         "freeNetwork called on a layer that feeds another layer (free a network through its last layer)\n"},
    };
    for (const Case &c : cases) {
        MessageCapture capture;
        EXPECT_EQ(callNamed(c.function, c.arguments, caller), -1) << c.function;
        // Compares the whole captured text, so an additional message would fail as well.
        EXPECT_EQ(captured(), c.message);
    }
    EXPECT_EQ(record(output).weights, weightsBefore);
    EXPECT_EQ(record(output).outputs[0], outputBefore);
    EXPECT_EQ(record(output).inputLayer->outputs, (std::vector<double>{0, 0}));
}

TEST_F(NeuralFuncs, ListsOfOtherValuesThanNumbersAreRefused) {
    // One number plus one text makes two elements, the size the input layer expects, so the
    // refusal comes from the element's type and not from the list's length. Elements are counted
    // from 0, hence element 1.
    zaEval list = numbers({1});
    zaEval text = zaTestText("two");
    zaEvalListAppend(list.values.listValue, &text);
    MessageCapture capture;
    EXPECT_EQ(callNamed("feedForward", {layer(output), list}, caller), -1);
    EXPECT_EQ(captured(), "feedForward expects a list of numbers, element 1 is of type \"string\"\n");
}

TEST_F(NeuralFuncs, BackPropTrainsTowardsTheTargetsAndAnswersTheError) {
    ASSERT_EQ(callNamed("feedForward", {layer(output), numbers({1, 0})}, caller), 1);
    const double before = record(output).outputs[0];
    ASSERT_EQ(callNamed("backProp", {layer(output), numbers({1})}, caller), 1);
    // The answer is half the squared error of the output from before the weights changed: an
    // output of 0.2 against the target 1 would give 0.8 * 0.8 / 2 = 0.32.
    EXPECT_DOUBLE_EQ(result.values.doubleValue, (1 - before) * (1 - before) / 2);
    // The same inputs are fed again because the new weights only show in the output after another
    // forward pass.
    ASSERT_EQ(callNamed("feedForward", {layer(output), numbers({1, 0})}, caller), 1);
    EXPECT_GT(record(output).outputs[0], before);
}

TEST_F(NeuralFuncs, FreeingTheNetworkMakesEveryLayerStale) {
    ASSERT_EQ(callNamed("freeNetwork", {layer(output)}, caller), 1);
    EXPECT_EQ(slHandleKindOf(output), SK_FREE);
    EXPECT_EQ(slHandleKindOf(inputs), SK_FREE);
}

}  // namespace
