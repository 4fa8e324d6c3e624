// The terrain functions through the registry: a new terrain in the world,
// heights of single grid points with their bounds, scale and position, and
// world objects that are not terrains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "render/camera.h"
#include "sim/terrain.h"
#include "sim/world.h"
#include "tests/unit/funcs/funcs_fixture.h"
#include "util/handle.h"

namespace {

using langtest::captured;
using langtest::MessageCapture;

// Drives the terrain functions by name and then looks at the slTerrain record behind the handle,
// so returned values and stored state are both tested. SetUp makes a camera, then one terrain of
// scale 1 whose handle is kept in `object`. The height helpers expect status 1 themselves, also
// for points outside the grid, where a write is dropped and a read gives 0. Tests preset the
// `initialized` and `recompile` marks by hand to see whether a call changes them.
class TerrainFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        engine->camera = slNewCamera(400, 400, slCameraFacePolygons);
        ASSERT_EQ(callNamed("newTerrain", {zaDoubleEval(1.0)}, caller), 1);
        // Later calls overwrite `result`, so the handle is copied out at once.
        object = result.values.handleValue;
    }

    static zaEval handle(uint32_t value) { return {AT_POINTER, 0, {.handleValue = value}}; }
    slTerrain &terrain() {
        auto *worldObject = slHandleGet<slWorldObject>(object, SK_WORLD_OBJECT);
        // A reference cannot be null and gtest's fatal assertions need a void function, so a dead
        // handle throws, which fails the running test.
        if (!worldObject) throw std::logic_error("no terrain object");
        return *static_cast<slTerrain *>(worldObject->data);
    }
    double height(int x, int z) {
        EXPECT_EQ(callNamed("getTerrainHeight", {handle(object), zaIntEval(x), zaIntEval(z)}, caller), 1);
        return result.values.doubleValue;
    }
    void setHeight(int x, int z, double value) {
        EXPECT_EQ(callNamed("setTerrainHeight",
                            {handle(object), zaIntEval(x), zaIntEval(z), zaDoubleEval(value)}, caller),
                  1);
    }

    zaInstance *caller = nullptr;
    uint32_t object = 0;
};

TEST_F(TerrainFuncs, NewTerrainLiesInTheWorldAsTheCallersObject) {
    auto *worldObject = slHandleGet<slWorldObject>(object, SK_WORLD_OBJECT);
    ASSERT_NE(worldObject, nullptr);
    EXPECT_EQ(worldObject->type, WO_TERRAIN);
    EXPECT_EQ(worldObject->userData, caller);
    EXPECT_EQ(engine->world->objects.back(), worldObject);
    EXPECT_EQ(terrain().side, 33);
    // The position is offset from the centre by half the width: 33 points at scale 1 give -(33 *
    // 1) / 2 = -16.5.
    EXPECT_EQ(terrain().position.x, -16.5);

    MessageCapture capture;
    EXPECT_EQ(callNamed("newTerrain", {zaDoubleEval(0)}, caller), -1);
    EXPECT_EQ(captured().rfind("cannot make a terrain of power 5 and scale 0\nnewTerrain failed\n", 0), 0u)
        << captured();
}

TEST_F(TerrainFuncs, HeightsOfGridPointsInsideTheGridOnly) {
    // Both marks start at the opposite of what the call must leave, so an untouched mark fails the
    // checks below.
    terrain().initialized = 1;
    engine->camera->recompile = 0;
    setHeight(0, 5, 2.0);
    EXPECT_EQ(height(0, 5), 2.0);
    EXPECT_EQ(terrain().height(0, 5), 2.0f);
    EXPECT_EQ(terrain().initialized, 0);
    EXPECT_EQ(engine->camera->recompile, 1);

    terrain().initialized = 1;
    engine->camera->recompile = 0;
    // Valid indices run from 0 to side - 1 = 32, so 33 and -1 are the nearest ones outside.
    setHeight(33, 5, 2.0);
    setHeight(5, -1, 2.0);
    EXPECT_EQ(height(33, 5), 0.0);
    EXPECT_EQ(height(-1, 0), 0.0);
    EXPECT_EQ(terrain().initialized, 1);
    EXPECT_EQ(engine->camera->recompile, 1);  // marked whatever the indices
    for (float h : terrain().heights) EXPECT_TRUE(h == 0.0f || h == 2.0f);
}

TEST_F(TerrainFuncs, ScaleBelowAHundredthIsIgnoredAndPositionCentresTheTerrain) {
    ASSERT_EQ(callNamed("setTerrainScale", {handle(object), zaDoubleEval(0.005)}, caller), 1);
    EXPECT_EQ(terrain().xscale, 1.0);
    EXPECT_EQ(terrain().position.x, -16.5);
    ASSERT_EQ(callNamed("setTerrainScale", {handle(object), zaDoubleEval(2.0)}, caller), 1);
    EXPECT_EQ(terrain().xscale, 2.0);
    EXPECT_EQ(terrain().position.x, -33);

    ASSERT_EQ(callNamed("setTerrainPosition", {handle(object), zaVectorEval({10, -1, 4})}, caller), 1);
    // At scale 2 half the width is 33, so x becomes 10 - 33 = -23 and z becomes 4 - 33 = -29,
    // while y is taken as given.
    EXPECT_EQ(terrain().position.x, 10 - 33);
    EXPECT_EQ(terrain().position.y, -1);
    EXPECT_EQ(terrain().position.z, 4 - 33);
}

TEST_F(TerrainFuncs, ColoursDrawModeAndFractalGeneration) {
    ASSERT_EQ(callNamed("setPeakColor", {handle(object), zaVectorEval({1, 1, 1})}, caller), 1);
    ASSERT_EQ(callNamed("setValleyColor", {handle(object), zaVectorEval({0, 0.5, 0})}, caller), 1);
    ASSERT_EQ(callNamed("setTerrainDrawMode", {handle(object), zaIntEval(2)}, caller), 1);
    EXPECT_EQ(terrain().peakColor.x, 1);
    EXPECT_EQ(terrain().valleyColor.y, 0.5);
    EXPECT_EQ(terrain().drawMode, 2);

    // A fixed seed repeats the same random heights, so the nonzero inner point below is not left
    // to chance.
    srandom(3);
    ASSERT_EQ(
        callNamed("generateFractalTerrain", {handle(object), zaDoubleEval(1.0), zaDoubleEval(4.0)}, caller),
        1);
    EXPECT_EQ(terrain().initialized, 0);
    EXPECT_EQ(height(0, 0), 0.0);
    EXPECT_EQ(height(32, 32), 0.0);
    // The edges x = 0 and x = 32 carry equal heights.
    EXPECT_EQ(height(0, 9), height(32, 9));
    EXPECT_NE(height(16, 9), 0.0);
}

TEST_F(TerrainFuncs, WorldObjectsOfOtherTypesAreRefused) {
    slWorldObject *stationary = slAddObject(engine->world, nullptr, WO_STATIONARY, nullptr);
    // The handle has the right kind, SK_WORLD_OBJECT, so it is the object's type that gets it
    // refused.
    zaEval other = zaHandleEval(SK_WORLD_OBJECT, stationary);
    MessageCapture capture;
    EXPECT_EQ(callNamed("setTerrainHeight", {other, zaIntEval(0), zaIntEval(0), zaDoubleEval(1)}, caller),
              -1);
    EXPECT_EQ(captured().rfind("setTerrainHeight: argument 1 must be a terrain object\n", 0), 0u)
        << captured();
    EXPECT_EQ(callNamed("getTerrainHeight", {other, zaIntEval(0), zaIntEval(0)}, caller), -1);
}

}  // namespace
