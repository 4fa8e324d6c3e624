// Records a script can hold go stale when their owners free them: a handle
// kept after the free names nothing, even when a new record of the same kind
// takes the freed address.
#include <gtest/gtest.h>

#include "sim/multibody.h"
#include "sim/patch.h"
#include "sim/shape.h"
#include "sim/terrain.h"
#include "sim/world.h"
#include "util/handle.h"

namespace {

TEST(RecordHandles, ShapesGoStaleWithTheirLastReference) {
    slShape *shape = slNewSphere(1.0, 1.0);
    uint32_t handle = slHandleOf(SK_SHAPE, shape);
    shape->referenceCount++;  // a second holder, as a link or stationary is
    slFreeShape(shape);
    EXPECT_EQ(slHandleGet<slShape>(handle, SK_SHAPE), shape);
    slFreeShape(shape);
    EXPECT_EQ(slHandleKindOf(handle), SK_FREE);
}

TEST(RecordHandles, LinksJointsAndWorldObjectsGoStaleWhenFreed) {
    slWorld *world = slNewWorld();
    slVector size = {1, 1, 1};
    slShape *cube = slNewCube(&size, 1.0);
    slLink *parent = slNewMbLink(cube, world), *child = slNewMbLink(cube, world);
    slFreeShape(cube);
    slVector normal = {0, 1, 0}, point = {0, 0, 0};
    slMatrix identity;
    slMatrixIdentity(&identity);
    slJoint *joint = slLinkMbLinks(world, parent, child, 1, &normal, &point, &point, &identity);
    ASSERT_NE(joint, nullptr);
    slMultibody *multibody = slInitMultibody(world, parent);
    slWorldObject *object = slAddObject(world, multibody, WO_MULTIBODY, nullptr);
    uint32_t linkHandle = slHandleOf(SK_LINK, child), jointHandle = slHandleOf(SK_JOINT, joint),
             bodyHandle = slHandleOf(SK_MULTIBODY, multibody),
             objectHandle = slHandleOf(SK_WORLD_OBJECT, object);

    slFreeLink(child);  // breaks the joint; the joint record stays with its owner
    EXPECT_EQ(slHandleKindOf(linkHandle), SK_FREE);
    EXPECT_EQ(slHandleGet<slJoint>(jointHandle, SK_JOINT), joint);
    slJointDestroy(joint);
    EXPECT_EQ(slHandleKindOf(jointHandle), SK_FREE);

    slFreeLink(parent);
    slFreeWorld(world);  // frees the object and its multibody
    EXPECT_EQ(slHandleKindOf(objectHandle), SK_FREE);
    EXPECT_EQ(slHandleKindOf(bodyHandle), SK_FREE);
}

TEST(RecordHandles, TerrainsPatchGridsAndTheirPatchesGoStale) {
    slTerrain *terrain = slNewTerrain(3, 1.0);
    uint32_t terrainHandle = slHandleOf(SK_TERRAIN, terrain);
    slFreeTerrain(terrain);
    EXPECT_EQ(slHandleKindOf(terrainHandle), SK_FREE);

    // Patches are freed with their grid, whether handles are fewer than the
    // patches or more.
    slVector center = {0, 0, 0}, patchSize = {1, 1, 1};
    for (int held : {2, 70}) {
        std::vector<slPatchGrid *> others;
        std::vector<uint32_t> otherHandles;
        for (int i = 0; i < held; i++) {
            others.push_back(slNewPatchGrid(&center, &patchSize, 1, 1, 1));
            otherHandles.push_back(slHandleOf(SK_PATCH_GRID, others.back()));
        }
        slPatchGrid *grid = slNewPatchGrid(&center, &patchSize, 4, 4, 4);
        uint32_t gridHandle = slHandleOf(SK_PATCH_GRID, grid);
        uint32_t first = slHandleOf(SK_PATCH, &grid->patches[0][0][0]);
        uint32_t last = slHandleOf(SK_PATCH, &grid->patches[3][3][3]);
        slFreePatchGrid(grid);
        EXPECT_EQ(slHandleKindOf(gridHandle), SK_FREE);
        EXPECT_EQ(slHandleKindOf(first), SK_FREE) << held;
        EXPECT_EQ(slHandleKindOf(last), SK_FREE) << held;
        for (size_t i = 0; i < others.size(); i++) {
            EXPECT_EQ(slHandleGet<slPatchGrid>(otherHandles[i], SK_PATCH_GRID), others[i]);
            slFreePatchGrid(others[i]);
        }
    }
}

}  // namespace
