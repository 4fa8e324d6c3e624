// Plugins loaded into a running engine: the test plugin of tests/plugin
// (built in C against engine/orvex_plugin.h) reports errors through the
// runtime's error record, and the loader's refusals register nothing.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/loading.h"
#include "engine/plugins.h"
#include "lang/ccall.h"
#include "lang/errorCodes.h"
#include "lang/namespace.h"
#include "lang/zaEval.h"
#include "tests/unit/lang/lang_fixture.h"

namespace {

// Loads a plugin library into a running engine and checks both outcomes: a function it registers
// can be called and its failure lands in the engine's error record, while a failed load adds
// nothing. Each test gets a new engine with a minimal simulation, because the calls need a
// controller to act as the calling instance. Functions are fetched from the engine's own table and
// called directly, without a script.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = oxNewZaEngine();
        ASSERT_NE(engine, nullptr);
        // (A header begins with a directive.)
        const char *source = "@define UNUSED 0.\nController Main.\nNULL : Main {\n\t+ to destroy:\n}\n";
        ASSERT_EQ(oxLoadSimulation(engine, source, "main.tz"), 1) << langtest::captured();
    }
    void TearDown() override { oxFreeZaEngine(engine); }

    // Answers null for a name that is not in the table, so the same lookup can show that a
    // function arrived or that it did not.
    const zaCCall *function(const char *name) {
        zaSymbol *symbol = zaNsLookup(engine->internalFunctions, name);
        return symbol ? static_cast<const zaCCall *>(symbol->data) : nullptr;
    }

    oxEngine *engine = nullptr;
};

TEST_F(PluginTest, AnErrorOfAPluginFunctionIsRecordedAsTheRunsError) {
    langtest::MessageCapture quiet;
    ASSERT_EQ(zaEngineAddDlPlugin(ORVEX_TEST_PLUGIN, "testPluginEntry", engine), 0) << langtest::captured();
    const zaCCall *root = function("testPluginRoot");
    ASSERT_NE(root, nullptr);

    // 16 gives the integer 4, and the error record must still be empty here, so that the error
    // seen after the next call can only come from that call.
    zaEval arguments[1] = {zaIntEval(16)};
    zaEval result = zaNullEval();
    ASSERT_EQ(zaCallInternalFunction(root, arguments, &result, engine->controller), 1);
    EXPECT_EQ(result.type, AT_INT);
    EXPECT_EQ(result.values.intValue, 4);
    EXPECT_EQ(engine->errorType, ERR_NONE);

    arguments[0] = zaIntEval(-1);
    EXPECT_EQ(zaCallInternalFunction(root, arguments, &result, engine->controller), -1);
    EXPECT_EQ(engine->errorType, ERR_SIMULATION);
    EXPECT_STREQ(engine->errorMessage, "testPluginRoot: a negative number has no root");
    zaUnretainEval(&result);
}

TEST_F(PluginTest, ARefusedPluginRegistersNothing) {
    langtest::MessageCapture capture;
    // The first attempt names an existing library with a wrong entry point, the second a library
    // that does not exist; both must answer -1.
    EXPECT_EQ(zaEngineAddDlPlugin(ORVEX_TEST_PLUGIN, "noSuchEntry", engine), -1);
    EXPECT_EQ(zaEngineAddDlPlugin("no/such/plugin.so", "testPluginEntry", engine), -1);
    EXPECT_EQ(function("testPluginScale"), nullptr);
    EXPECT_EQ(engine->plugins, nullptr);
    // Neither refusal is an error of the run.
    EXPECT_EQ(engine->errorType, ERR_NONE);
}

}  // namespace
