// The graph functions through the registry: a front end's window hears of
// every value; without one the function warns and the graph still works.
#include <gtest/gtest.h>

#include "tests/unit/funcs/funcs_fixture.h"
#include "tests/unit/message_capture.h"
#include "util/graph.h"
#include "util/handle.h"
#include "util/list.h"

namespace {

// Checks the graph functions with and without a front end that can open graph windows. The tests
// call the registered functions by name, then look into the graph behind the returned handle to
// see its lines, values and title. The callbacks are plain function pointers, so what they see is
// kept in these globals, and SetUp resets the two that change. gWindow stands in for a window;
// only its address is used.
int gWindow = 0;
void *gValueWindow = nullptr;
int gValueCalls = 0;

class GraphFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        ASSERT_NE(caller, nullptr);
        gValueWindow = nullptr;
        gValueCalls = 0;
    }
    // The script value is a handle, which is resolved to the graph itself so that tests can
    // inspect its fields. The handle stays in result until the next call.
    slGraph *newGraph(const char *title) {
        EXPECT_EQ(callNamed("newGraph", {zaTestText(title)}, caller), 1);
        return slHandleGet<slGraph>(result.values.handleValue, SK_GRAPH);
    }
    zaInstance *caller = nullptr;
};

TEST_F(GraphFuncs, WithoutAWindowEachGraphWarnsAndStillWorks) {
    orvextest::MessageCapture messages;
    slGraph *first = newGraph("first");
    // Copied at once, because the second newGraph overwrites result.
    const zaEval handle = result;
    slGraph *second = newGraph("second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string warning =
        "warning: new graph window callback failed--graphs not available for this interface\n";
    EXPECT_EQ(messages.text, warning + warning);
    EXPECT_EQ(engine->graphs, nullptr);
    EXPECT_EQ(first->title, "first");

    ASSERT_EQ(callNamed("addLine", {handle, zaVectorEval({1, 0, 0})}, caller), 1);
    EXPECT_EQ(result.values.intValue, 0);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(callNamed("addLineValue", {handle, zaIntEval(0), zaDoubleEval(i * 0.5)}, caller), 1);
    ASSERT_EQ(callNamed("addLineValue", {handle, zaIntEval(1), zaDoubleEval(9)}, caller), 1);  // no line 1
    const auto &history = first->lines[0]->history;
    ASSERT_EQ(history.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(history[i].x, static_cast<double>(i + 1));
        EXPECT_EQ(history[i].y, static_cast<double>(i) * 0.5);
    }
    ASSERT_EQ(callNamed("setGraphTitle", {handle, zaTestText("renamed")}, caller), 1);
    // A null graph is accepted as well; the call succeeds and does nothing to the first graph.
    ASSERT_EQ(callNamed("setGraphYAxisName", {zaHandleEval(SK_GRAPH, nullptr), zaTestText("y")}, caller), 1);
    EXPECT_EQ(first->title, "renamed");
}

TEST_F(GraphFuncs, AWindowOfTheFrontEndHearsOfEveryValue) {
    engine->newGraphCallback = [](const char *, slGraph *) -> void * { return &gWindow; };
    engine->graphValueCallback = [](void *window) {
        gValueWindow = window;
        gValueCalls++;
    };
    orvextest::MessageCapture messages;
    slGraph *graph = newGraph("watched");
    const zaEval handle = result;
    EXPECT_EQ(messages.text, "");
    // The pointer the callback returned must be stored in the graph and listed in the engine.
    EXPECT_EQ(graph->window, &gWindow);
    ASSERT_NE(engine->graphs, nullptr);
    EXPECT_EQ(engine->graphs->data, &gWindow);
    ASSERT_EQ(callNamed("addLine", {handle, zaVectorEval({0, 1, 0})}, caller), 1);
    ASSERT_EQ(callNamed("addLineValue", {handle, zaIntEval(0), zaDoubleEval(3)}, caller), 1);
    // One call after addLine and one value shows that adding the line did not notify the window.
    EXPECT_EQ(gValueCalls, 1);
    EXPECT_EQ(gValueWindow, &gWindow);
}

}  // namespace
