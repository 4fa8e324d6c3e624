// Light exposure counts and picking through the offscreen context.
#include <gtest/gtest.h>

#include "render/vision.h"
#include "tests/gl/scene.h"

namespace {

using orvextest::Scene;

slStationary *stationary(slWorldObject *object) {
    return static_cast<slStationary *>(object->data);
}

TEST(LightExposure, NearerTheLightCountsMoreAndHiddenCountsNothing) {
    Scene scene;
    // Two equal boxes side by side, the left one raised towards the light;
    // a third box right under the right one, hidden from the light by it.
    slWorldObject *near = scene.stationaryBox({2, 2, 2}, {-3, 10, 0}, {1, 1, 1});
    slWorldObject *far = scene.stationaryBox({2, 2, 2}, {3, 0, 0}, {1, 1, 1});
    slWorldObject *hidden = scene.stationaryBox({1, 1, 1}, {3, -3, 0}, {1, 1, 1});
    slWorldObject *body = scene.bodyBox({2, 2, 2}, {0, -20, 8}, {1, 1, 1});
    scene.world->lightExposureSource = {0, 40, 0};
    slDetectLightExposure(scene.world, scene.camera, 200, nullptr);
    EXPECT_GT(stationary(far)->lightExposure, 10);
    EXPECT_GT(stationary(near)->lightExposure, stationary(far)->lightExposure);
    EXPECT_EQ(stationary(hidden)->lightExposure, 0);
    EXPECT_GT(scene.rootLink(body)->lightExposure, 0);

    // A source at the ground lights nothing, and the old counts go.
    scene.world->lightExposureSource = {0, 0, 40};
    slDetectLightExposure(scene.world, scene.camera, 200, nullptr);
    EXPECT_EQ(stationary(far)->lightExposure, 0);
    EXPECT_EQ(scene.rootLink(body)->lightExposure, 0);
}

TEST(LightExposure, ARuntimeFrameCountsOnlyWhenTheWorldAsks) {
    Scene scene;
    slWorldObject *box = scene.stationaryBox({2, 2, 2}, {0, 0, 0}, {1, 1, 1});
    scene.world->lightExposureSource = {0, 30, 0};
    slRenderOffscreen(scene.world, scene.camera);
    EXPECT_EQ(stationary(box)->lightExposure, 0);
    scene.world->detectLightExposure = true;
    slRenderOffscreen(scene.world, scene.camera);
    EXPECT_GT(stationary(box)->lightExposure, 0);
}

TEST(Picking, AClickAtACubesCentrePicksItsObjectAndEmptySpaceNothing) {
    Scene scene(200, 100);
    scene.stationaryBox({40, 0.5, 40}, {0, -3, 0}, {1, 1, 1});
    scene.bodyBox({2, 2, 2}, {-4, 0, 0}, {1, 0, 0});
    scene.bodyBox({2, 2, 2}, {4, 0, 0}, {0, 1, 0});
    slInitWorld(scene.world);  // multibodies first: indices 0 and 1, the floor 2
    scene.look({0, 0, 20}, {0, 0, 0});
    // The projection of (4, 0, 0): 40-degree field of view, aspect 2.
    const double half = 20 * std::tan(20 * M_PI / 180);
    const int rightX = static_cast<int>(100 + 100 * 4 / (half * 2));
    const int leftX = static_cast<int>(100 - 100 * 4 / (half * 2));
    const slVector *right = slWorldObjectLocation(scene.world->objects[1]);
    ASSERT_EQ(right->x, 4);
    EXPECT_EQ(slGlSelect(scene.world, scene.camera, rightX, 50), 1);
    EXPECT_EQ(slGlSelect(scene.world, scene.camera, leftX, 50), 0);
    EXPECT_EQ(slGlSelect(scene.world, scene.camera, 100, 95), 2);  // the floor below
    EXPECT_EQ(slGlSelect(scene.world, scene.camera, 100, 5), -1);  // the sky above
}

TEST(Vision, PerspectivesOfTheWorldRenderWithEachOffscreenFrame) {
    Scene scene;
    scene.stationaryBox({2, 2, 2}, {0, 0, 0}, {0, 1, 0});
    slVision *vision = slNewVision(16, 8);
    const slVector eye = {0, 0, 10}, target = {0, 0, 0};
    slPositionVision(vision, &eye, &target);
    slWorldAddVision(scene.world, vision);
    slRenderOffscreen(scene.world, scene.camera);
    EXPECT_EQ(vision->green[8 + 4 * 16], 255);
    EXPECT_EQ(vision->red[8 + 4 * 16], 0);
    slWorldRemoveVision(scene.world, vision);
    slFreeVision(vision);
}

}  // namespace
