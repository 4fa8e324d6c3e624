/*
 * Checks the symbol table: names are stored with a kind and a data pointer, found again by exact
 * name, listed and freed. The tests pin down the bucket arithmetic, because the order of the
 * symbol list follows from it.
 */
#include "lang/namespace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(Namespace, StoreRefusesDuplicateAndKeepsFirst) {
    zaNamespace *space = zaNewNamespace(64);
    int first = 1, second = 2;
    ASSERT_NE(zaNsStore(space, "alpha", SYM_VARIABLE, &first), nullptr);
    // The kind differs, yet the store still fails: a name holds one symbol, whatever its kind.
    EXPECT_EQ(zaNsStore(space, "alpha", SYM_METHODS, &second), nullptr);
    zaSymbol *found = zaNsLookup(space, "alpha");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->data, &first);
    EXPECT_EQ(found->kind, SYM_VARIABLE);
    EXPECT_EQ(zaNsLookup(space, "alph"), nullptr);
    zaFreeNamespace(space);
}

TEST(Namespace, HashIsCharacterSumAndListRunsBackwards) {
    EXPECT_EQ(zaHashSymbol("ab"), 'a' + 'b');
    // "ba" and "ab" share a bucket (same sum); "c" lands in the bucket of 99.
    zaNamespace *space = zaNewNamespace(128);
    zaNsStore(space, "c", SYM_CONSTANT, nullptr);   // bucket 99
    zaNsStore(space, "ab", SYM_CONSTANT, nullptr);  // bucket 195 % 128 = 67
    zaNsStore(space, "ba", SYM_CONSTANT, nullptr);  // bucket 67, after "ab"
    std::vector<std::string> names;
    slList *list = zaNsSymbolList(space);
    for (slList *cell = list; cell; cell = cell->next)
        names.push_back(static_cast<zaSymbol *>(cell->data)->name);
    slListFree(list);
    // Buckets are read from high to low and the latest entry of a bucket first: 99 gives "c", then
    // 67 gives "ba" before "ab".
    EXPECT_EQ(names, (std::vector<std::string>{"c", "ba", "ab"}));
    zaFreeNamespace(space);
}

TEST(Namespace, NegativeCharacterSumsStillFindABucket) {
    zaNamespace *space = zaNewNamespace(64);
    // Where char is signed these bytes are -23 and -24. Their sum, -47, stays negative under % 64,
    // so it cannot index a bucket directly.
    const char name[] = {static_cast<char>(0xe9), static_cast<char>(0xe8), 0};
    ASSERT_NE(zaNsStore(space, name, SYM_CONSTANT, nullptr), nullptr);
    EXPECT_NE(zaNsLookup(space, name), nullptr);
    zaFreeNamespace(space);
}

static int gFreed = 0;
static void countFree(void *data) {
    gFreed += *static_cast<int *>(data);
}

TEST(Namespace, FreeWithFunctionVisitsEveryNonNullData) {
    zaNamespace *space = zaNewNamespace(4);
    // Values 1 and 10 make the sum show which entries were visited, and how often.
    int a = 1, b = 10;
    zaNsStore(space, "a", SYM_CONSTANT, &a);
    zaNsStore(space, "b", SYM_CONSTANT, &b);
    // countFree dereferences its argument, so passing it this null would crash.
    zaNsStore(space, "none", SYM_CONSTANT, nullptr);
    gFreed = 0;
    zaFreeNamespaceWithFunction(space, countFree);
    EXPECT_EQ(gFreed, 11);
}
