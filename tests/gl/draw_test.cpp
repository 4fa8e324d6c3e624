// The world drawn through the offscreen context: what lands on which pixel.
#include <gtest/gtest.h>

#include "tests/gl/scene.h"

namespace {

using orvextest::Scene;

TEST(Drawing, TheRunnerHasAnOffscreenContext) {
    // Ends the test when there is no context, so the name is compared only once one exists.
    ASSERT_TRUE(slDrawingAvailable());
    EXPECT_STREQ(slDrawingContextName(), "osmesa");
}

TEST(Drawing, AnUnlitCubeFillsTheCentreInItsColourOnTheBackground) {
    Scene scene;
    scene.world->backgroundColor = {0, 0, 1};
    scene.stationaryBox({2, 2, 2}, {0, 0, 0}, {1, 0, 0});
    scene.look({0, 0, 10}, {0, 0, 0});
    const auto rgb = scene.render();
    EXPECT_EQ(scene.pixel(rgb, 32, 32), (std::array<int, 3>{255, 0, 0}));
    // At distance 9 the 40-degree view reaches about 3.3 from the centre, so the face's half-width
    // of 1 spans some 10 of 32 pixels, well short of this corner.
    EXPECT_EQ(scene.pixel(rgb, 1, 1), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
