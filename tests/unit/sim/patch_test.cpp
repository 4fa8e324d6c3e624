/*
 * Checks how a patch grid is laid out around its centre, how a location is mapped to a patch, and
 * which grid sizes are refused. Lookup relies on the layout: a location is measured from the
 * grid's lower corner, and one outside yields null.
 */
#include "sim/patch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/unit/message_capture.h"

namespace {

using orvextest::MessageCapture;

TEST(PatchGrid, LayoutAndLookup) {
    slVector center = {0, 0, 0}, size = {1, 1, 1};
    slPatchGrid *grid = slNewPatchGrid(&center, &size, 10, 10, 1);
    ASSERT_NE(grid, nullptr);
    // Ten patches of size 1 around 0 start at -5; the single layer in z starts at -0.5.
    EXPECT_EQ(grid->startPosition.x, -5);
    EXPECT_EQ(grid->startPosition.y, -5);
    EXPECT_EQ(grid->startPosition.z, -0.5);
    const slPatch &corner = grid->patches[0][0][0];
    EXPECT_EQ(corner.location.x, -5);
    EXPECT_EQ(corner.transparency, 1.0f);
    EXPECT_EQ(corner.data, nullptr);
    // Indices run z, y, x: this patch has x = -5 + 2 = -3 and y = -5 + 3 = -2.
    const slPatch &inner = grid->patches[0][3][2];
    EXPECT_EQ(inner.location.x, -3);
    EXPECT_EQ(inner.location.y, -2);
    EXPECT_EQ(inner.location.z, -0.5);

    struct Case {
        slVector location;
        const slPatch *expected;
    } cases[] = {
        {{0.5, 0.5, 0}, &grid->patches[0][5][5]},
        {{-5, -5, -0.5}, &grid->patches[0][0][0]},
        {{4.99, 4.99, 0.49}, &grid->patches[0][9][9]},
        {{5, 0, 0}, nullptr},
        // Just in front of the lower faces is outside too.
        {{-5.5, 0, 0}, nullptr},
        {{0, 0, -0.75}, nullptr},
        {{std::nan(""), 0, 0}, nullptr},
        {{1e300, 0, 0}, nullptr},
    };
    for (const Case &c : cases) {
        // Lower faces are the delicate side: -5.5 lies -0.5 patches from the start, which a plain
        // cast to int would turn into patch 0.
        EXPECT_EQ(slPatchForLocation(grid, &c.location), c.expected) << c.location.x << " " << c.location.z;
    }
    int instance = 0;
    slPatchSetData(&grid->patches[0][5][5], &instance);
    slVector middle = {0.5, 0.5, 0};
    EXPECT_EQ(slPatchForLocation(grid, &middle)->data, &instance);
    slFreePatchGrid(grid);
}

TEST(PatchGrid, CountsMustBePositive) {
    slVector center = {0, 0, 0}, size = {1, 1, 1};
    EXPECT_EQ(slNewPatchGrid(&center, &size, 0, 1, 1), nullptr);
    EXPECT_EQ(slNewPatchGrid(&center, &size, 1, -1, 1), nullptr);
    EXPECT_EQ(slNewPatchGrid(&center, &size, 1, 1, 0), nullptr);
}

TEST(PatchGrid, GridsTooLargeToHoldAreRefused) {
    slVector center = {0, 0, 0}, size = {1, 1, 1};
    MessageCapture messages;
    // Counts whose product overflows an int, and one just past the limit.
    EXPECT_EQ(slNewPatchGrid(&center, &size, 100000, 100000, 100000), nullptr);
    // One layer of 4096 x 4096 is exactly 16777216, the largest size allowed; the second layer
    // doubles it.
    EXPECT_EQ(slNewPatchGrid(&center, &size, 1 << 12, 1 << 12, 2), nullptr);
    EXPECT_EQ(messages.text,
              "cannot make a patch grid of 100000 x 100000 x 100000 patches: more than 16777216\n"
              "cannot make a patch grid of 4096 x 4096 x 2 patches: more than 16777216\n");
}

}  // namespace
