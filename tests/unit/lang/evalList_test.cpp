// Lists: the position cache, the ends, assignment by position, copies that
// keep sharing and cycles, and the references elements hold.
#include <gtest/gtest.h>

#include <cstring>

#include "lang/evalList.h"
#include "lang/zaEval.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

zaEval intValue(int n) {
    zaEval value{};
    value.type = AT_INT;
    value.values.intValue = n;
    return value;
}

zaEval listValue(zaEvalList *list) {
    zaEval value{};
    value.type = AT_LIST;
    value.values.listValue = list;
    return value;
}

int intAt(zaEvalList *list, int position) {
    zaEval value;
    if (zaDoEvalListIndex(list, position, &value) != 0 || value.type != AT_INT) return -999;
    return value.values.intValue;
}

TEST(EvalList, IndexCacheFollowsInsertionsAndPops) {
    zaEvalList *list = zaNewEvalList();
    for (int i = 1; i <= 3; i++) {
        zaEval v = intValue(i);
        zaEvalListAppend(list, &v);
    }
    EXPECT_EQ(intAt(list, 2), 3);
    EXPECT_EQ(list->indexTop, 2);
    zaEval zero = intValue(0);
    zaEvalListPrepend(list, &zero);
    EXPECT_EQ(list->indexTop, -1);
    EXPECT_EQ(intAt(list, 0), 0);
    EXPECT_EQ(intAt(list, 1), 1);
    EXPECT_EQ(intAt(list, 3), 3);
    EXPECT_EQ(list->index[0], list->start);

    zaEval popped;
    ASSERT_EQ(zaEvalListPop(list, &popped), 0);
    EXPECT_EQ(popped.values.intValue, 3);
    EXPECT_EQ(list->indexTop, 2);
    ASSERT_EQ(zaEvalListFrontPop(list, &popped), 0);
    EXPECT_EQ(popped.values.intValue, 0);
    EXPECT_EQ(list->indexTop, -1);
    EXPECT_EQ(intAt(list, 0), 1);
    EXPECT_EQ(zaDoEvalListIndex(list, 2, &popped), -1);
    EXPECT_EQ(popped.type, AT_NULL);
    EXPECT_EQ(zaEvalListIndexLookup(list, -1), nullptr);

    zaEmptyEvalList(list);
    EXPECT_EQ(zaEvalListPop(list, &popped), -1);
    EXPECT_EQ(popped.type, AT_NULL);
    zaUnretainEvalList(list);
}

TEST(EvalList, IndexGrowsBy128BeforeItFills) {
    zaEvalList *list = zaNewEvalList();
    EXPECT_EQ(list->indexSize, 16);
    for (int i = 0; i < 16; i++) {
        zaEval v = intValue(i);
        zaEvalListAppend(list, &v);
    }
    EXPECT_EQ(list->indexSize, 144);
    EXPECT_EQ(intAt(list, 15), 15);
    zaUnretainEvalList(list);
}

TEST(EvalList, AssignmentByPosition) {
    zaEvalList *list = zaNewEvalList();
    zaEval one = intValue(1), two = intValue(2), three = intValue(3), nine = intValue(9);
    EXPECT_EQ(zaDoEvalListIndexAssign(list, -1, &one), 0);    // appends
    EXPECT_EQ(zaDoEvalListIndexAssign(list, 1, &two), 0);     // at count: appends
    EXPECT_EQ(zaDoEvalListIndexAssign(list, 3, &three), -1);  // beyond: refused
    EXPECT_EQ(zaCountEvalList(list), 2);
    EXPECT_EQ(zaDoEvalListIndexAssign(list, 0, &nine), 0);
    EXPECT_EQ(intAt(list, 0), 9);
    EXPECT_EQ(intAt(list, 1), 2);
    zaUnretainEvalList(list);
}

TEST(EvalList, DeepCopyKeepsSharingAndCycles) {
    zaEvalList *inner = zaNewEvalList();
    zaEval one = intValue(1);
    zaEvalListAppend(inner, &one);
    zaEvalList *outer = zaNewEvalList();
    zaEval innerValue = listValue(inner);
    zaEvalListAppend(outer, &innerValue);
    zaEvalListAppend(outer, &innerValue);
    zaEval outerValue = listValue(outer);
    zaEvalListAppend(outer, &outerValue);  // outer contains itself

    zaEvalList *copy = zaEvalListDeepCopy(nullptr, outer);
    zaEvalList *first = zaEvalListIndexLookup(copy, 0)->value.values.listValue;
    zaEvalList *second = zaEvalListIndexLookup(copy, 1)->value.values.listValue;
    zaEvalList *self = zaEvalListIndexLookup(copy, 2)->value.values.listValue;
    EXPECT_NE(first, inner);
    EXPECT_EQ(first, second);
    EXPECT_EQ(self, copy);
    EXPECT_EQ(intAt(first, 0), 1);
    EXPECT_EQ(copy->retainCount, 2);  // the caller's and its own element's

    // The shallow copy shares the nested lists.
    zaEvalList *shallow = zaEvalListCopy(nullptr, outer);
    EXPECT_EQ(zaEvalListIndexLookup(shallow, 0)->value.values.listValue, inner);
    zaUnretainEvalList(shallow);

    // Self-containing lists are never freed by counting; break the cycles.
    zaEval popped;
    zaEvalListPop(copy, &popped);
    zaUnretainEval(&popped);
    zaUnretainEvalList(copy);
    zaEvalListPop(outer, &popped);
    zaUnretainEval(&popped);
    EXPECT_EQ(inner->retainCount, 3);
    zaUnretainEvalList(outer);
    EXPECT_EQ(inner->retainCount, 1);  // released by the elements of the freed list
    zaUnretainEvalList(inner);
}

TEST(EvalList, ElementsOwnTheirStrings) {
    zaEvalList *list = zaNewEvalList();
    char *text = slStrdup("kept");
    zaEval value{};
    value.type = AT_STRING;
    value.values.stringValue = text;
    zaEvalListAppend(list, &value);
    value.borrowed = 1;  // a borrowed text, as a string literal yields
    zaEvalListAppend(list, &value);
    std::strcpy(text, "gone");
    slFree(text);
    for (int i = 0; i < 2; i++) {
        zaEval element;
        ASSERT_EQ(zaDoEvalListIndex(list, i, &element), 0);
        EXPECT_STREQ(element.values.stringValue, "kept");
        zaUnretainEval(&element);
    }
    zaUnretainEvalList(list);
}

}  // namespace
