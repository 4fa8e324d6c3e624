// The object functions work on whole instances: called from a method that
// runs on a parent level, or given a parent-level reference, they still
// reach the lists kept on the most derived level. Null objects are reported,
// never followed.
#include "lang/functions/zamoFuncsObject.h"

#include <string>

#include "tests/unit/funcs/funcs_fixture.h"

namespace {

zaEval emptyList() {
    return langtest::referenceEval(AT_LIST, nullptr, 1);
}

// Two instances of Leaf, a subclass of Base with a method "hear" without
// keywords.
class ObjectFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        zaObject *leaf = makeClass("Leaf", base);
        makeMethod(leaf, "hear");
        a = instanceOf(leaf);
        b = instanceOf(leaf);
        ASSERT_TRUE(a && b);
    }

    zaInstance *a = nullptr;
    zaInstance *b = nullptr;
};

TEST_F(ObjectFuncs, DependenciesJoinWholeInstancesFromAnyLevel) {
    zaEval arguments[] = {langtest::instanceEval(b->superInstance)};
    ASSERT_EQ(zaAddDependencyFunc(arguments, &result, a->superInstance), 1);
    EXPECT_NE(slInList(zaRare(a).dependencies, b), nullptr);
    EXPECT_NE(slInList(zaRare(b).dependents, a), nullptr);
    EXPECT_EQ(zaRare(a->superInstance).dependencies, nullptr);

    ASSERT_EQ(zaRemoveDependencyFunc(arguments, &result, a->superInstance), 1);
    EXPECT_EQ(zaRare(a).dependencies, nullptr);
    EXPECT_EQ(zaRare(b).dependents, nullptr);
}

TEST_F(ObjectFuncs, ObserversAreRemovedFromAnInheritedMethod) {
    zaEval add[] = {langtest::instanceEval(a), zaTestText("news"), zaTestText("hear")};
    ASSERT_EQ(zaAddObserverFunc(add, &result, b->superInstance), 1);
    EXPECT_EQ(result.values.intValue, 0);
    ASSERT_EQ(slCountList(zaRare(a).observers), 1);
    EXPECT_EQ(static_cast<zaObserver *>(zaRare(a).observers->data)->instance, b);

    // The observed instance drops its observer while running a method of
    // its parent class.
    zaEval remove[] = {langtest::instanceEval(b->superInstance), zaTestText("news")};
    ASSERT_EQ(zaRemoveObserverFunc(remove, &result, a->superInstance), 1);
    EXPECT_EQ(zaRare(a).observers, nullptr);
    EXPECT_EQ(zaRare(b).observedInstances, nullptr);
}

TEST_F(ObjectFuncs, IsaAndObjectNameSeeTheLevelTheyAreGiven) {
    zaEval name[] = {langtest::instanceEval(a->superInstance)};
    ASSERT_EQ(zaObjectName(name, &result, a), 1);
    EXPECT_EQ(result.borrowed, 1);
    EXPECT_STREQ(result.values.stringValue, "Base");

    zaEval isLeaf[] = {zaTestText("Leaf")};
    ASSERT_EQ(zaIsa(isLeaf, &result, a->superInstance), 1);
    EXPECT_EQ(result.values.intValue, 1);
}

TEST_F(ObjectFuncs, NullObjectsAreReportedNotFollowed) {
    langtest::MessageCapture capture;
    zaEval none[] = {langtest::instanceEval(nullptr), zaTestText("news"), zaTestText("hear")};

    EXPECT_EQ(zaAutoIterate(none, &result, a), -1);
    EXPECT_EQ(engine->errorType, 19);
    EXPECT_NE(langtest::captured().find("uninitialized object passed to autoIterate"), std::string::npos);
    EXPECT_EQ(engine->instanceCount, 2);

    EXPECT_EQ(zaAddObserverFunc(none, &result, a), -1);
    EXPECT_NE(langtest::captured().find("uninitialized object passed to addObserver"), std::string::npos);

    // callMethodNamed reports the null target and lets the statement go on.
    zaEval call[] = {langtest::instanceEval(nullptr), zaTestText("hear"), emptyList()};
    EXPECT_EQ(zaCallMethodNamed(call, &result, a), 1);
    EXPECT_EQ(result.type, AT_NULL);
    EXPECT_NE(langtest::captured().find("method \"hear\" called with uninitialized object"),
              std::string::npos);

    zaEval respond[] = {langtest::instanceEval(nullptr), zaTestText("hear")};
    ASSERT_EQ(zaRespondsTo(respond, &result, a), 1);
    EXPECT_EQ(result.values.intValue, 0);
}

}  // namespace
