// Lists: elements own their strings even when the value stored was a
// borrowed one, and sorting with a user method, also one that changes the
// list or sorts again.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "engine/loading.h"
#include "lang/evalList.h"
#include "lang/object.h"
#include "lang/zaEval.h"
#include "lang_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

TEST(EvalList, ElementsOwnTheirStrings) {
    zaEvalList *list = zaNewEvalList();
    char *text = slStrdup("kept");
    zaEval owned = langtest::referenceEval(AT_STRING, text);
    zaEval borrowed = langtest::referenceEval(AT_STRING, text, 1);  // as a string literal yields
    zaEvalListAppend(list, &owned);
    zaEvalListAppend(list, &borrowed);
    zaEval replacement = langtest::referenceEval(AT_STRING, text, 1);
    zaDoEvalListIndexAssign(list, 0, &replacement);
    std::strcpy(text, "gone");
    slFree(text);
    for (int i = 0; i < 2; i++) {
        zaEval element;
        ASSERT_EQ(zaDoEvalListIndex(list, i, &element), 0);
        EXPECT_STREQ(element.values.stringValue, "kept");
        EXPECT_EQ(zaEvalListIndexLookup(list, i)->value.borrowed, 0);
        zaUnretainEval(&element);
    }
    zaUnretainEvalList(list);
}

TEST(EvalList, ReleasingTheLastReferenceReleasesNestedLists) {
    zaEvalList *inner = zaNewEvalList();
    zaEvalList *outer = zaNewEvalList();
    zaEval value = langtest::referenceEval(AT_LIST, inner);
    zaEvalListAppend(outer, &value);
    EXPECT_EQ(inner->retainCount, 2);
    zaUnretainEvalList(outer);
    EXPECT_EQ(inner->retainCount, 1);
    zaUnretainEvalList(inner);
}

// Entries are cut to the size of their value: replacing a number by a vector
// (by assignment or through the element's address, as a place does) moves the
// element to a larger entry without disturbing its neighbours or the cache.
TEST(EvalList, ElementsGrowToHoldLargerValues) {
    zaEvalList *list = zaNewEvalList();
    for (int i = 0; i < 4; i++) {
        zaEval number = zaIntEval(i);
        zaEvalListAppend(list, &number);
    }
    ASSERT_NE(zaEvalListIndexLookup(list, 3), nullptr);  // cache covers every position
    zaEval vector = zaVectorEval(slVector{1, 2, 3});
    ASSERT_EQ(zaDoEvalListIndexAssign(list, 1, &vector), 0);
    slMatrix m{};
    for (int i = 0; i < 9; i++) m.m[i] = i + 0.5;
    zaEval *address = nullptr;
    ASSERT_EQ(zaDoEvalListIndexPointer(list, 2, &address), 0);
    *address = zaVectorEval(slVector{4, 5, 6});  // a whole-record store
    ASSERT_EQ(zaDoEvalListIndexPointer(list, 0, &address), 0);
    *address = zaMatrixEval(m);  // the entry takes the box
    zaEval read;
    ASSERT_EQ(zaDoEvalListIndex(list, 0, &read), 0);
    ASSERT_EQ(read.type, AT_MATRIX);
    EXPECT_EQ(read.values.matrixValue->m[8], 8.5);
    zaUnretainEval(&read);
    ASSERT_EQ(zaDoEvalListIndex(list, 1, &read), 0);
    ASSERT_EQ(read.type, AT_VECTOR);
    EXPECT_EQ(read.values.vectorValue.z, 3);
    ASSERT_EQ(zaDoEvalListIndex(list, 2, &read), 0);
    ASSERT_EQ(read.type, AT_VECTOR);
    EXPECT_EQ(read.values.vectorValue.z, 6);
    int seen[4] = {};
    int position = 0;
    for (zaEvalListEntry *e = list->start; e; e = e->next, position++) {
        EXPECT_EQ(e, zaEvalListIndexLookup(list, position));
        seen[position] = e->value.type;
    }
    EXPECT_EQ(position, 4);
    EXPECT_EQ(list->end, zaEvalListIndexLookup(list, 3));
    EXPECT_EQ(seen[0], AT_MATRIX);
    EXPECT_EQ(seen[3], AT_INT);
    zaUnretainEvalList(list);
}

// A long run of random operations on one list, checked against a plain
// deque after each step: entries moving between size classes, the position
// cache and the chain must always agree with the model.
TEST(EvalList, RandomOperationsMatchAModel) {
    zaEvalList *list = zaNewEvalList();
    std::deque<std::pair<int, double>> model;  // (type, value)
    auto make = [](int type, double x) {
        if (type == AT_INT) return zaIntEval(static_cast<int>(x));
        if (type == AT_VECTOR) return zaVectorEval(slVector{x, x, x});
        slMatrix m{};
        for (double &e : m.m) e = x;
        return zaMatrixEval(m);
    };
    unsigned seed = 7;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const int types[3] = {AT_INT, AT_VECTOR, AT_MATRIX};
    for (int step = 0; step < 5000; step++) {
        const int type = types[next(3)];
        const double x = next(1000);
        zaEval value = make(type, x);
        zaEval out;
        switch (next(6)) {
            case 0:
                zaEvalListAppend(list, &value);
                model.emplace_back(type, x);
                break;
            case 1:
                zaEvalListPrepend(list, &value);
                model.emplace_front(type, x);
                break;
            case 2:
                if (zaEvalListPop(list, &out) == 0) model.pop_back();
                zaUnretainEval(&out);
                break;
            case 3:
                if (zaEvalListFrontPop(list, &out) == 0) model.pop_front();
                zaUnretainEval(&out);
                break;
            case 4: {
                const int position = static_cast<int>(next(static_cast<unsigned>(model.size()) + 2)) - 1;
                ASSERT_EQ(zaDoEvalListIndexAssign(list, position, &value),
                          position <= static_cast<int>(model.size()) ? 0 : -1);
                if (position < 0 || position == static_cast<int>(model.size()))
                    model.emplace_back(type, x);
                else if (position < static_cast<int>(model.size()))
                    model[static_cast<size_t>(position)] = {type, x};
                break;
            }
            default:
                if (!model.empty()) {
                    const int position = static_cast<int>(next(static_cast<unsigned>(model.size())));
                    zaEval *address = nullptr;
                    ASSERT_EQ(zaDoEvalListIndexPointer(list, position, &address), 0);
                    zaUnretainEval(address);
                    *address = value;  // as a place stores a whole record, taking it
                    zaEvalSetNull(&value);
                    model[static_cast<size_t>(position)] = {type, x};
                }
                break;
        }
        zaUnretainEval(&value);
        if (next(500) == 0) {  // drops the position cache
            zaEmptyEvalList(list);
            model.clear();
        }
        ASSERT_EQ(zaCountEvalList(list), static_cast<int>(model.size()));
        std::vector<const zaEvalListEntry *> chain;
        for (const zaEvalListEntry *e = list->start; e; e = e->next) {
            ASSERT_LT(chain.size(), model.size());
            const size_t i = chain.size();
            ASSERT_EQ(e->value.type, model[i].first);
            const double seen = e->value.type == AT_INT      ? e->value.values.intValue
                                : e->value.type == AT_VECTOR ? e->value.values.vectorValue.z
                                                             : e->value.values.matrixValue->m[8];
            ASSERT_EQ(seen, model[i].second);
            chain.push_back(e);
        }
        ASSERT_EQ(chain.size(), model.size());
        ASSERT_EQ(list->end, chain.empty() ? nullptr : chain.back());
        // Every position the cache holds is the entry the chain has there.
        ASSERT_LT(list->indexTop, zaCountEvalList(list));
        for (int k = 0; k <= list->indexTop; k++)
            ASSERT_EQ(list->index[list->indexBase + k], chain[static_cast<size_t>(k)]);
        if (step % 50 != 0) continue;
        for (size_t k = 0; k < model.size(); k++)
            ASSERT_EQ(zaEvalListIndexLookup(list, static_cast<int>(k)), chain[k]);
    }
    zaUnretainEvalList(list);
}

// A list used as a queue at either end, read at a middle position every
// round so the position cache is in use: the elements stay in order and the
// cache's index stays proportional to the list, however many rounds run.
TEST(EvalList, QueuesAtEitherEndKeepTheirIndexBounded) {
    for (const bool pushAtFront : {false, true}) {
        SCOPED_TRACE(pushAtFront ? "prepend and pop" : "push and unprepend");
        zaEvalList *list = zaNewEvalList();
        const int length = 50;
        int oldest = 0;
        for (int round = 0; round < 20000; round++) {
            zaEval value = zaIntEval(round);
            zaEvalListInsertTaking(list, &value, pushAtFront);
            if (zaCountEvalList(list) > length) {
                zaEval out;
                ASSERT_EQ(pushAtFront ? zaEvalListPop(list, &out) : zaEvalListFrontPop(list, &out), 0);
                ASSERT_EQ(out.values.intValue, oldest++);
            }
            const int middle = zaCountEvalList(list) / 2;
            const int count = zaCountEvalList(list);
            const int newest = round;
            const int expected = pushAtFront ? newest - middle : newest - (count - 1) + middle;
            ASSERT_EQ(zaEvalListIndexLookup(list, middle)->value.values.intValue, expected);
        }
        EXPECT_LT(list->indexSize, 4 * length + 256);
        zaUnretainEvalList(list);
    }
}

// Sorting with methods of a parsed class: the list and a pointer to it live
// in instance variables, so a comparison method can reach the list.
class EvalListSort : public langtest::LangTest {
protected:
    zaObject *sorter = nullptr;
    zaInstance *instance = nullptr;
    zaEvalList *list = nullptr;

    void SetUp() override {
        LangTest::SetUp();
        const char *source =
            "@define UNUSED 1.\n"
            "NULL : Sorter {\n"
            "+ variables:\n"
            "  items (list).\n"
            "+ to ascending a x (int) b y (int): return x - y.\n"
            "+ to text a x (string) b y (string): return \"abc\".\n"
            "+ to shrinking a x (int) b y (int): pop items. return x - y.\n"
            "+ to nested a x (int) b y (int): sort items with ascending. return x - y.\n"
            "}\n";
        ASSERT_EQ(oxParseBuffer(engine, source, "sorter.tz"), 0);
        sorter = zaFindObject(engine->objects, "Sorter");
        instance = zaNewInstance(sorter);
        ASSERT_NE(instance, nullptr);
        list = zaNewEvalList();
        zaEval value = langtest::referenceEval(AT_LIST, list);
        auto *slot = instance->variableStorage +
                     static_cast<zaVar *>(zaObjectLookup(sorter, "items", SYM_VARIABLE)->data)->offset;
        zaSetVariable(slot, AT_LIST, &value, instance);
    }
    void TearDown() override {
        zaUnretainEvalList(list);
        dispose(instance);
        LangTest::TearDown();
    }
    void fill(std::initializer_list<int> numbers) {
        for (int n : numbers) {
            zaEval v = zaIntEval(n);
            zaEvalListAppend(list, &v);
        }
    }
    std::string contents() const {
        std::string out;
        for (zaEvalListEntry *e = list->start; e; e = e->next) {
            out += e->value.type == AT_INT ? std::to_string(e->value.values.intValue) : std::string("?");
            out += " ";
        }
        return out;
    }
    zaMethod *method(const char *name) { return zaFindInstanceMethod(sorter, name, 2, nullptr); }
};

TEST_F(EvalListSort, AscendingByDifference) {
    fill({5, 3, 9, 1, 4});
    EXPECT_EQ(zaSortEvalList(list, instance, method("ascending")), 1);
    EXPECT_EQ(contents(), "1 3 4 5 9 ");
    EXPECT_EQ(list->indexTop, 4);
    EXPECT_EQ(list->end->value.values.intValue, 9);
    EXPECT_EQ(zaEvalListIndexLookup(list, 3)->value.values.intValue, 5);
    EXPECT_EQ(zaEvalListIndexLookup(list, 3)->next, list->end);
}

TEST_F(EvalListSort, StringsStayIntactAndANonNumberResultComparesEqual) {
    for (const char *word : {"pear", "apple", "fig"}) {
        zaEval v = langtest::referenceEval(AT_STRING, const_cast<char *>(word), 1);
        zaEvalListAppend(list, &v);
    }
    EXPECT_EQ(zaSortEvalList(list, instance, method("text")), 1);
    std::string words;
    for (zaEvalListEntry *e = list->start; e; e = e->next)
        words += std::string(e->value.values.stringValue) + " ";
    EXPECT_EQ(words.size(), std::string("pear apple fig ").size());
    for (const char *word : {"pear ", "apple ", "fig "}) EXPECT_NE(words.find(word), std::string::npos);
}

// A comparison that changes the list: the sort leaves the list as the method
// made it instead of relinking freed entries.
TEST_F(EvalListSort, ListChangedByTheComparisonIsLeftAlone) {
    fill({4, 2, 3, 1});
    langtest::MessageCapture capture;
    EXPECT_EQ(zaSortEvalList(list, instance, method("shrinking")), -1);
    EXPECT_LT(zaCountEvalList(list), 4);
    EXPECT_NE(langtest::captured().find("changed while it was being sorted"), std::string::npos);
    for (int i = 0; i < zaCountEvalList(list); i++) EXPECT_NE(zaEvalListIndexLookup(list, i), nullptr);
}

TEST_F(EvalListSort, SortingInsideAComparisonIsRefused) {
    fill({2, 1});
    langtest::MessageCapture capture;
    // The inner sort fails, so the comparison fails and the outer sort with it.
    EXPECT_EQ(zaSortEvalList(list, instance, method("nested")), -1);
    EXPECT_NE(langtest::captured().find("cannot be sorted while another sort"), std::string::npos);
    EXPECT_EQ(contents(), "2 1 ");
}

}  // namespace
