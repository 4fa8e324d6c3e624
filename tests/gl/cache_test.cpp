// What the renderer keeps between frames is rebuilt when it goes stale.
#include <gtest/gtest.h>

#include "sim/terrain.h"
#include "tests/gl/scene.h"

namespace {

using orvextest::Scene;

TEST(DrawingCache, StationaryObjectsComeFromTheCompiledListUntilTheCameraIsMarked) {
    Scene scene;
    slWorldObject *box = scene.stationaryBox({2, 2, 2}, {0, 0, 0}, {1, 0, 0});
    scene.look({0, 0, 10}, {0, 0, 0});
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{255, 0, 0}));
    box->color = {0, 1, 0};
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{255, 0, 0}));
    scene.camera->recompile = 1;  // what every setter of a drawn setting does
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{0, 255, 0}));
}

TEST(DrawingCache, ATerrainIsDrawnAgainAfterItsHeightsChange) {
    Scene scene;
    slTerrain *terrain = slNewTerrain(2, 4.0);
    terrain->valleyColor = terrain->peakColor = {1, 1, 0};
    const slVector centre = {0, 0, 0};
    slTerrainSetLocation(terrain, &centre);
    slAddObject(scene.world, terrain, WO_TERRAIN, nullptr);
    scene.look({0, 30, 0.01}, {0, 0, 0});
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{255, 255, 0}));
    // Lowered far below the view (as the terrain functions change heights,
    // without telling the camera), the terrain leaves the background.
    for (float &height : terrain->heights) height = -500;
    terrain->initialized = 0;
    terrain->recompile = 1;
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{0, 0, 0}));
}

TEST(DrawingCache, TexturesLoadedBeforeTheFirstFrameAreUploadedWithIt) {
    Scene scene;
    const unsigned char white[4] = {255, 255, 255, 255};
    const int number = slAddTexture(scene.world, white, 1, 1, slTextureRGBA);
    slWorldObject *box = scene.stationaryBox({2, 2, 2}, {0, 0, 0}, {0, 0, 1});
    box->texture = static_cast<signed char>(number);
    scene.look({0, 10, 0.01}, {0, 0, 0});
    // A white texture modulates the box's colour: blue stays blue.
    EXPECT_EQ(scene.pixel(scene.render(), 32, 32), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace

namespace {

TEST(MotionBlur, EarlierFramesFadeInsteadOfBeingCleared) {
    Scene scene;
    scene.world->backgroundColor = {0, 0, 0};
    slWorldObject *box = scene.bodyBox({2, 2, 2}, {-3, 0, 0}, {1, 0, 0});
    scene.look({0, 0, 12}, {0, 0, 0});
    scene.camera->blur = 1;
    scene.camera->blurFactor = 0.5;
    const int left = 10;  // where (-3, 0, 0) lands
    EXPECT_EQ(scene.pixel(scene.render(), left, 32)[0], 255);
    const slVector right = {3, 0, 0};
    slPositionMultibody(static_cast<slMultibody *>(box->data), &right, nullptr);
    const auto blurred = scene.render();
    // The old place keeps a fading trace of red; without blur it is cleared.
    EXPECT_GT(blurred[(32 * 64 + left) * 3], 60);
    EXPECT_LT(blurred[(32 * 64 + left) * 3], 255);
    scene.camera->blur = 0;
    scene.render();
    EXPECT_EQ(scene.pixel(scene.render(), left, 32)[0], 0);
}

}  // namespace
