// The menu functions through the registry: entries go to the most derived
// level, the flags reach the entry, and the front end hears of each change.
#include <gtest/gtest.h>

#include "lang/menu.h"
#include "lang/object.h"
#include "tests/unit/funcs/funcs_fixture.h"
#include "util/handle.h"

namespace {

// The tests drive the menu by function name on an instance of Derived, whose one method sits on
// its parent class, then read the fixture's result and the record behind the returned handle. A
// global counter, raised by the callback the first test installs, stands in for the front end.
int gUpdates = 0;
void countUpdate(zaInstance *) {
    gUpdates++;
}

class MenuFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        derived = makeClass("Derived", base);
        makeMethod(base, "reset");
        instance = instanceOf(derived);
        ASSERT_NE(instance, nullptr);
        gUpdates = 0;
    }
    zaObject *derived = nullptr;
    zaInstance *instance = nullptr;
};

TEST_F(MenuFuncs, EntriesGoToTheMostDerivedLevelAndTheirFlagsToTheFrontEnd) {
    zaSetUpdateMenuCallback(instance, countUpdate);
    // Cleared once the callback is installed, so a call made by the installation itself would not
    // enter the totals below.
    gUpdates = 0;
    ASSERT_EQ(
        callNamed("addMenuItem",
                  {langtest::instanceEval(instance->superInstance), zaTestText("reset"), zaTestText("Reset")},
                  instance),
        1);
    auto *entry = slHandleGet<oxMenuEntry>(result.values.handleValue, SK_MENU_ENTRY);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->instance, instance);
    EXPECT_EQ(zaRare(instance).menuEntryCount, 1);
    EXPECT_EQ(gUpdates, 2);  // once as the entry is added, once more by the function

    // Copied because each callNamed overwrites result, and both flag calls need the handle.
    const zaEval handle = result;
    ASSERT_EQ(callNamed("enableMenuItem", {handle, zaIntEval(0)}, instance), 1);
    ASSERT_EQ(callNamed("highlightMenuItem", {handle, zaIntEval(1)}, instance), 1);
    EXPECT_EQ(entry->enabled, 0);
    EXPECT_EQ(entry->highlighted, 1);
    // The 2 from adding, plus one for each flag change.
    EXPECT_EQ(gUpdates, 4);

    ASSERT_EQ(callNamed("addMenuItem",
                        {langtest::instanceEval(instance), zaTestText("gone"), zaTestText("Gone")}, instance),
              1);
    // Neither class has a method "gone": the call still answers 1, but with a null handle and no
    // new entry.
    EXPECT_EQ(result.values.handleValue, 0u);
    EXPECT_EQ(zaRare(instance).menuEntryCount, 1);
}

TEST_F(MenuFuncs, EntriesOfAFreedInstanceAreStale) {
    // A second instance owns the entry, so the calling one outlives the disposal.
    zaInstance *own = zaNewInstance(derived);
    ASSERT_EQ(
        callNamed("addMenuItem", {langtest::instanceEval(own), zaTestText(""), zaTestText("")}, instance), 1);
    const uint32_t handle = result.values.handleValue;
    EXPECT_EQ(slHandleKindOf(handle), SK_MENU_ENTRY);
    dispose(own);
    EXPECT_EQ(slHandleKindOf(handle), SK_FREE);
}

}  // namespace
