/*
 * Exercises the linked list, pointer array, growable stack and hash table, mostly with small
 * integers cast to pointers, so that order and identity can be compared without real objects. List
 * calls that may change the head return the new one, and the tests carry it from call to call. One
 * helper flattens a list into a vector, for the list tests and for the key and value lists of the
 * hash. No container is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/hash.h"
#include "util/list.h"
#include "util/memory.h"
#include "util/stack.h"

namespace {
// The results point at nothing: they may be stored, compared and hashed, but not dereferenced.
void *P(intptr_t n) {
    return reinterpret_cast<void *>(n);
}

std::vector<void *> contents(const slList *list) {
    std::vector<void *> out;
    for (; list; list = list->next) out.push_back(list->data);
    return out;
}
}  // namespace

TEST(List, AppendPrependReverseCopy) {
    slList *list = slListAppend(nullptr, P(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    list = slListAppend(list, P(2));
    list = slListPrepend(list, P(0));
    EXPECT_EQ(contents(list), (std::vector<void *>{P(0), P(1), P(2)}));
    EXPECT_EQ(slCountList(list), 3);

    // Copied before the reversal: the copy still reads 0, 1, 2 afterwards, so it has nodes of its
    // own and both lists need freeing.
    slList *copy = slListCopy(list);
    list = slListReverse(list);
    EXPECT_EQ(contents(list), (std::vector<void *>{P(2), P(1), P(0)}));
    EXPECT_EQ(contents(copy), (std::vector<void *>{P(0), P(1), P(2)}));
    EXPECT_EQ(slInList(copy, P(1)), copy->next);
    EXPECT_EQ(slInList(copy, P(9)), nullptr);
    slListFree(copy);
    slListFree(list);
    EXPECT_EQ(slListReverse(nullptr), nullptr);
    EXPECT_EQ(slCountList(nullptr), 0);
}

TEST(List, RemoveData) {
    slList *list = slListAppend(slListAppend(slListAppend(nullptr, P(1)), P(2)), P(2));
    slList *second = list->next;
    EXPECT_EQ(slListRemoveData(list, P(7)), list);
    EXPECT_EQ(contents(list).size(), 3u);
    list = slListRemoveData(list, P(2));  // only the first match goes
    EXPECT_EQ(contents(list), (std::vector<void *>{P(1), P(2)}));
    // Two nodes carried P(2), so the contents alone cannot tell which one went; the node's address
    // can.
    EXPECT_NE(list->next, second);
    slList *rest = list->next;
    list = slListRemoveData(list, P(1));
    EXPECT_EQ(list, rest);
    list = slListRemoveData(list, P(2));
    EXPECT_EQ(list, nullptr);
}

TEST(List, ToArrayKeepsOrder) {
    // An empty list still yields an array record, with count 0 and null data, and that record has
    // to be freed.
    slArray *empty = slListToArray(nullptr);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(empty->data, nullptr);
    slFreeArray(empty);

    slList *list = slListAppend(slListAppend(nullptr, P(5)), P(6));
    slArray *array = slListToArray(list);
    ASSERT_EQ(array->count, 2);
    EXPECT_EQ(array->data[0], P(5));
    EXPECT_EQ(array->data[1], P(6));
    slFreeArray(array);
    slListFree(list);
}

TEST(List, PrintListFormat) {
    slList *list = slListAppend(slListAppend(nullptr, P(0x10)), P(0x20));
    testing::internal::CaptureStdout();
    slPrintList(list);
    std::string out = testing::internal::GetCapturedStdout();
    char expected[64];
    // Built with %p as well, because the text it gives differs between C libraries.
    std::snprintf(expected, sizeof expected, " { %p, %p } ", P(0x10), P(0x20));
    EXPECT_EQ(out, expected);
    slListFree(list);
}

TEST(Array, SlotsGetBlocksWhenAsked) {
    slArray *array = slNewArray(3, 16);
    ASSERT_EQ(array->count, 3);
    for (int i = 0; i < 3; i++) {
        ASSERT_NE(array->data[i], nullptr);
        static_cast<char *>(array->data[i])[15] = 'x';  // each slot holds 16 usable bytes
        slFree(array->data[i]);
    }
    slFreeArray(array);
}

TEST(Stack, PushPopRemoveAndGrowth) {
    // A size of 0 is raised to 1, since doubling 0 would never make room. Capacity then goes 1, 2,
    // 4, growing only when a push finds the stack full.
    slStack *stack = slNewStackWithSize(0);
    EXPECT_EQ(stack->capacity, 1);
    EXPECT_EQ(slStackPop(stack), nullptr);
    EXPECT_EQ(slStackPush(stack, P(1)), 1);
    EXPECT_EQ(stack->capacity, 1);
    EXPECT_EQ(slStackPush(stack, P(2)), 2);
    EXPECT_EQ(stack->capacity, 2);
    slStackPush(stack, P(3));
    EXPECT_EQ(stack->capacity, 4);

    EXPECT_EQ(slStackRemove(stack, P(2)), 1);
    EXPECT_EQ(slStackRemove(stack, P(2)), 0);
    ASSERT_EQ(stack->count, 2);
    EXPECT_EQ(stack->data[0], P(1));
    EXPECT_EQ(stack->data[1], P(3));
    EXPECT_EQ(slStackPop(stack), P(3));
    slStackClear(stack);
    EXPECT_EQ(stack->count, 0);
    EXPECT_EQ(stack->capacity, 4);
    slFreeStack(stack);
    slFreeStack(nullptr);

    slStack *standard = slNewStack();
    EXPECT_EQ(standard->capacity, 8);
    slFreeStack(standard);
}

TEST(Hash, StringFunctionsSumSignedBytes) {
    // 97 + 98 = 195, and 195 % 10 = 5.
    EXPECT_EQ(slHashString("ab", 10), 5u);
    EXPECT_EQ(slHashString("", 7), 0u);
    // 0xff counts as -1: the sum -1 reads as 4294967295 unsigned.
    EXPECT_EQ(slHashString("\xff", 1000), 4294967295u % 1000);
    // Split in two because b is a hex digit and would otherwise be read as part of the \x escape.
    EXPECT_EQ(slHashString("\xff"
                           "b",
                           1000),
              97u);  // -1 + 98
    EXPECT_EQ(slCompString("x", "x"), 0);
    EXPECT_NE(slCompString("x", "y"), 0);
}

TEST(Hash, PointerFunctions) {
    // The four bytes are summed: 1 + 2 + 3 + 4 = 10. The next case gives 1020 % 7 = 5.
    EXPECT_EQ(slHashPointer(P(0x01020304), 1000), 10u);
    EXPECT_EQ(slHashPointer(P(0xffffffff), 7), (4u * 255u) % 7);
    EXPECT_EQ(slCompPointer(P(8), P(8)), 0);
    // Addresses 4 GiB apart must not compare equal.
    EXPECT_NE(slCompPointer(P(0x100000000), P(0)), 0);
    EXPECT_LT(slCompPointer(P(1), P(2)), 0);
}

TEST(Hash, StoreFindAndRefuseDuplicate) {
    slHash *hash = slNewHash(16, slHashString, slCompString);
    // key1 and key2 are separate arrays with the same text, so refusing key2 shows that keys match
    // by content, not by address.
    char key1[] = "alpha", key2[] = "alpha", key3[] = "beta";
    EXPECT_EQ(slHashData(hash, key1, P(1)), P(1));
    EXPECT_EQ(slHashData(hash, key2, P(2)), nullptr);
    EXPECT_EQ(slHashData(hash, key3, P(3)), P(3));

    void *stored = P(99);
    EXPECT_EQ(slDehashDataAndKey(hash, "alpha", &stored), P(1));
    // The lookup hands back the stored pointer, not the literal searched for, so a key's memory
    // must last as long as its entry.
    EXPECT_EQ(stored, key1);
    EXPECT_EQ(slDehashDataAndKey(hash, "gamma", &stored), nullptr);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(slDehashDataAndKey(hash, "beta", nullptr), P(3));
    slFreeHash(hash);

    slHash *broken = slNewHash(4, nullptr, slCompString);
    EXPECT_EQ(slHashData(broken, key1, P(1)), nullptr);
    slFreeHash(broken);
}

TEST(Hash, KeysRunFromLastBucketToFirst) {
    // Keys "b" (98 % 10 = 8) and "P" (80 % 10 = 0), plus a second key in bucket 8.
    slHash *hash = slNewHash(10, slHashString, slCompString);
    char b[] = "b", p[] = "P", l[] = "l";  // 'l' is 108, also bucket 8
    slHashData(hash, p, P(1));
    slHashData(hash, b, P(2));
    slHashData(hash, l, P(3));  // bucket 8 now holds l, b (newest first)
    slList *keys = slHashKeys(hash);
    slList *values = slHashValues(hash);
    // This is the reverse of a walk from bucket 0 upwards, which meets p, l, b. Values come in the
    // same order, so the two lists pair up by position.
    EXPECT_EQ(contents(keys), (std::vector<void *>{b, l, p}));
    EXPECT_EQ(contents(values), (std::vector<void *>{P(2), P(3), P(1)}));
    slListFree(keys);
    slListFree(values);
    slFreeHash(hash);
}
