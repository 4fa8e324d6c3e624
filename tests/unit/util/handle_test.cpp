// The handle table: stale handles never resolve, a native record keeps one
// handle while it lives, and its owner's free makes every copy stale.
#include "util/handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(Handles, StaleHandlesNeverResolve) {
    int a = 1, b = 2;
    int live = slHandleLiveCount();
    uint32_t first = slHandleNew(SK_STRING, &a);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(slHandleGet(first, SK_STRING), &a);
    EXPECT_EQ(slHandleGet(first, SK_LIST), nullptr);  // wrong kind
    EXPECT_EQ(slHandleKindOf(first), SK_STRING);
    slHandleFree(first);
    EXPECT_TRUE(slHandleIsStale(first, SK_STRING));
    EXPECT_EQ(slHandleKindOf(first), SK_FREE);
    uint32_t second = slHandleNew(SK_STRING, &b);  // reuses the index with a new generation
    EXPECT_EQ(second >> 8, first >> 8);
    EXPECT_EQ(slHandleGet(first, SK_STRING), nullptr);
    EXPECT_EQ(slHandleGet(second, SK_STRING), &b);
    EXPECT_EQ(slHandleGet(0xffffff01u, SK_STRING), nullptr);  // out of range
    EXPECT_EQ(slHandleKindOf(0xffffff01u), SK_FREE);
    slHandleFree(second);
    slHandleFree(second);  // a second free of a stale handle is ignored
    EXPECT_EQ(slHandleLiveCount(), live);
}

// An entry keeps 48 bits of address: a record beyond them is refused, never
// kept cut short (which would name whatever lives at the shortened address).
// Addresses with the top bits all set, as the canonical upper half has, fit.
TEST(Handles, AnAddressBeyondAnEntryIsRefused) {
    int live = slHandleLiveCount();
    auto *beyond = reinterpret_cast<void *>(uintptr_t{1} << 48 | 0x40);
    EXPECT_EQ(slHandleNew(SK_POINTER, beyond), 0u);
    EXPECT_EQ(slHandleOf(SK_POINTER, beyond), 0u);
    auto *upper = reinterpret_cast<void *>(~uintptr_t{0} << 47 | 0x40);
    uint32_t handle = slHandleNew(SK_POINTER, upper);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(slHandleGet(handle, SK_POINTER), upper);
    int a = 0;
    EXPECT_EQ(slHandleReplace(handle, SK_POINTER, beyond), 0);
    EXPECT_EQ(slHandleGet(handle, SK_POINTER), upper);
    EXPECT_EQ(slHandleReplace(handle, SK_POINTER, &a), 1);
    EXPECT_EQ(slHandleGet(handle, SK_POINTER), &a);
    slHandleFree(handle);
    EXPECT_EQ(slHandleLiveCount(), live);
}

TEST(Handles, ExhaustedGenerationsRetireTheIndex) {
    int a = 0;
    uint32_t handle = slHandleNew(SK_POINTER, &a);
    uint32_t index = handle >> 8;
    uint32_t firstHandle = handle;
    for (int i = 0; i < 300 && (handle >> 8) == index; i++) {
        slHandleFree(handle);
        handle = slHandleNew(SK_POINTER, &a);
    }
    EXPECT_NE(handle >> 8, index);  // the index was retired after its last generation
    EXPECT_EQ(slHandleGet(firstHandle, SK_POINTER), nullptr);
    slHandleFree(handle);
}

TEST(Handles, ARecordKeepsOneHandleUntilItsOwnerForgetsIt) {
    int shape = 0, link = 0;
    int live = slHandleLiveCount();
    EXPECT_EQ(slHandleOf(SK_SHAPE, nullptr), 0u);
    uint32_t handle = slHandleOf(SK_SHAPE, &shape);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(slHandleOf(SK_SHAPE, &shape), handle);  // the same record, the same handle
    EXPECT_EQ(slHandleGet<int>(handle, SK_SHAPE), &shape);
    EXPECT_EQ(slHandleGet<int>(handle, SK_LINK), nullptr);
    uint32_t other = slHandleOf(SK_LINK, &link);
    EXPECT_NE(other, handle);

    slHandleForget(&shape);
    EXPECT_EQ(slHandleGet<int>(handle, SK_SHAPE), nullptr);
    EXPECT_EQ(slHandleKindOf(handle), SK_FREE);
    EXPECT_EQ(slHandleGet<int>(other, SK_LINK), &link);  // other records keep theirs
    slHandleForget(&shape);                              // a second forget does nothing
    int never = 0;
    slHandleForget(&never);  // nor does forgetting a record that had no handle

    // A record made again at the same address gets a new handle: the old one
    // never names it.
    uint32_t again = slHandleOf(SK_SHAPE, &shape);
    EXPECT_NE(again, handle);
    EXPECT_EQ(slHandleGet<int>(handle, SK_SHAPE), nullptr);
    slHandleForget(&shape);
    slHandleForget(&link);
    EXPECT_EQ(slHandleLiveCount(), live);
}

TEST(Handles, AnAddressMetUnderAnotherKindGetsAFreshHandle) {
    // An owner that never forgot its record, and a record of another kind
    // made at the same address: the first handle goes stale instead of
    // naming the new record as the old kind.
    int record = 0;
    uint32_t asFile = slHandleOf(SK_FILE, &record);
    uint32_t asImage = slHandleOf(SK_IMAGE, &record);
    EXPECT_NE(asImage, asFile);
    EXPECT_EQ(slHandleGet<int>(asFile, SK_FILE), nullptr);
    EXPECT_EQ(slHandleGet<int>(asImage, SK_IMAGE), &record);
    slHandleForget(&record);
    EXPECT_EQ(slHandleKindOf(asImage), SK_FREE);
}

// gHandleKindNames is in step with slHandleKind: one distinct name for each
// kind, and the names messages rely on.
TEST(Handles, KindNamesAreInStepWithTheKinds) {
    std::set<std::string> names;
    for (unsigned kind = 0; kind < SK_KIND_COUNT; kind++) {
        ASSERT_NE(gHandleKindNames[kind], nullptr) << kind;
        EXPECT_GT(std::strlen(gHandleKindNames[kind]), 0u) << kind;
        EXPECT_TRUE(names.insert(gHandleKindNames[kind]).second) << gHandleKindNames[kind];
    }
    EXPECT_STREQ(slHandleKindName(SK_SHAPE), "shape");
    EXPECT_STREQ(slHandleKindName(SK_LINK), "link");
    EXPECT_STREQ(slHandleKindName(SK_WORLD_OBJECT), "world object");
    EXPECT_STREQ(slHandleKindName(SK_PATCH_GRID), "patch grid");
    EXPECT_STREQ(slHandleKindName(SK_NEURAL_LAYER), "neural layer");
    EXPECT_STREQ(slHandleKindName(SK_MENU_ENTRY), "menu entry");
    EXPECT_STREQ(slHandleKindName(SK_KIND_COUNT), "unknown");
}

// A placed record sits in the slot of its index, zero-filled even when the
// slot held another before; the entry alone decides what a handle names: the
// wrong kind, a stale generation and a replaced record all resolve as for any
// other record.
TEST(Handles, APlacedRecordIsNamedOnlyWhileItsEntryNamesIt) {
    int live = slHandleLiveCount();
    void *record = &live;
    EXPECT_EQ(slHandleNewPlaced(SK_STRING, &record), 0u);  // not a placed kind
    EXPECT_EQ(record, nullptr);
    uint32_t first = slHandleNewPlaced(SK_INSTANCE, &record);
    ASSERT_NE(first, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record), gPlacedRecords + (first >> 8) * kPlacedRecordSize);
    EXPECT_TRUE(slIsPlacedRecord(record));
    EXPECT_FALSE(slIsPlacedRecord(&live));
    EXPECT_EQ(slHandleGet(first, SK_INSTANCE), record);
    EXPECT_EQ(slHandleGet(first, SK_LIST), nullptr);
    std::memset(record, 0xab, kPlacedRecordSize);
    slHandleFree(first);
    slFreePlacedRecord(record);
    EXPECT_EQ(slHandleGet(first, SK_INSTANCE), nullptr);
    void *again = nullptr;
    uint32_t second = slHandleNewPlaced(SK_INSTANCE, &again);
    ASSERT_EQ(again, record);  // the index comes back, and its slot with it
    EXPECT_NE(second, first);
    EXPECT_EQ(slHandleGet(first, SK_INSTANCE), nullptr);
    EXPECT_EQ(slHandleGet(second, SK_INSTANCE), again);
    const auto *bytes = static_cast<const unsigned char *>(again);
    for (size_t i = 0; i < kPlacedRecordSize; i++) ASSERT_EQ(bytes[i], 0) << i;
    int elsewhere = 0;
    ASSERT_EQ(slHandleReplace(second, SK_INSTANCE, &elsewhere), 1);
    EXPECT_EQ(slHandleGet(second, SK_INSTANCE), &elsewhere);
    slFreePlacedRecord(again);
    slHandleFree(second);
    EXPECT_EQ(slHandleLiveCount(), live);
}

}  // namespace
