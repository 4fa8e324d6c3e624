// Golden images: small scenes drawn offscreen and compared with stored
// pictures (tests/data/golden) pixel by pixel. A channel may differ by a
// little anywhere (another Mesa may round or smooth differently) and by any
// amount on a few edge pixels, but a wrong transform, light or shadow moves
// or recolours whole areas and fails. ORVEX_GOLDEN_WRITE=1 writes the
// pictures instead (look at each before keeping it); a failing comparison
// leaves the picture drawn beside the test program as golden-<name>.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "render/image.h"
#include "sim/patch.h"
#include "sim/terrain.h"
#include "tests/gl/scene.h"
#include "util/memory.h"

namespace {

using orvextest::Scene;

constexpr int kWidth = 128, kHeight = 96;
// Per channel, the difference every pixel may show, and the share of pixels
// that may differ by more.
constexpr int kChannelTolerance = 24;
constexpr double kOutlierShare = 0.01;

std::string goldenPath(const std::string &name) {
    return std::string(ORVEX_TEST_DATA) + "/golden/" + name + ".png";
}

// RGB rows bottom first to RGBA rows top first, as the PNG writer takes them.
std::vector<unsigned char> toPicture(const std::vector<unsigned char> &rgb, int width, int height) {
    std::vector<unsigned char> rgba(static_cast<size_t>(width * height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t from = (static_cast<size_t>(height - 1 - y) * width + x) * 3;
            const size_t to = (static_cast<size_t>(y) * width + x) * 4;
            rgba[to] = rgb[from];
            rgba[to + 1] = rgb[from + 1];
            rgba[to + 2] = rgb[from + 2];
            rgba[to + 3] = 255;
        }
    return rgba;
}

void expectMatchesGolden(Scene &scene, const std::string &name) {
    const std::vector<unsigned char> rgb = scene.render();
    const int width = scene.camera->width, height = scene.camera->height;
    const std::vector<unsigned char> picture = toPicture(rgb, width, height);
    if (std::getenv("ORVEX_GOLDEN_WRITE")) {
        ASSERT_EQ(slWritePNGImage(goldenPath(name).c_str(), width, height, picture.data(), 1), 0);
        return;
    }
    int goldenWidth = 0, goldenHeight = 0, components = 0;
    unsigned char *golden =
        slReadPNGImage(goldenPath(name).c_str(), &goldenWidth, &goldenHeight, &components);
    ASSERT_NE(golden, nullptr) << "no golden picture " << goldenPath(name);
    ASSERT_EQ(goldenWidth, width);
    ASSERT_EQ(goldenHeight, height);
    // The reader gives rows bottom first, as the frame was read.
    int outliers = 0, worst = 0;
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c) {
            const int difference = std::abs(golden[i * 4 + c] - rgb[static_cast<size_t>(i) * 3 + c]);
            worst = std::max(worst, difference);
            if (difference > kChannelTolerance) {
                ++outliers;
                break;
            }
        }
    slFree(golden);
    const bool matches = outliers <= kOutlierShare * width * height;
    if (!matches) slWritePNGImage(("golden-" + name + ".png").c_str(), width, height, picture.data(), 1);
    EXPECT_TRUE(matches) << name << ": " << outliers << " pixels differ by more than " << kChannelTolerance
                         << " (largest difference " << worst << "); the picture drawn is golden-" << name
                         << ".png";
}

// A grey floor with a red cube standing on it, lit from above and to the side.
struct CubeOnFloor : Scene {
    slWorldObject *floor;
    slWorldObject *cube;
    CubeOnFloor() : Scene(kWidth, kHeight) {
        world->backgroundColor = {0.6, 0.7, 0.9};
        floor = stationaryBox({30, 0.5, 30}, {0, -0.25, 0}, {0.8, 0.8, 0.8});
        cube = bodyBox({2, 2, 2}, {0, 1, 0}, {0.9, 0.1, 0.1});
        look({8, 9, 14}, {0, 1, 0});
        camera->drawLights = 1;
        camera->drawSmooth = 1;
        camera->lightPosition = {-6, 20, 4};
    }
    void catchShadows() {
        auto *stationary = static_cast<slStationary *>(floor->data);
        const slVector up = {0, 1, 0};
        floor->drawFlags |= DO_SHADOW_CATCHER;
        slSetShadowCatcher(camera, stationary->shape, &up, &stationary->position);
    }
};

TEST(Golden, LitCubeOnAFloorWithItsPlanarShadow) {
    CubeOnFloor scene;
    scene.catchShadows();
    scene.camera->drawShadow = 1;
    expectMatchesGolden(scene, "cube_planar_shadow");
}

TEST(Golden, ShadowVolumesFallOnTheFloorAndOnABoxBelow) {
    CubeOnFloor scene;
    const slVector raised = {0, 5, 0};
    slPositionMultibody(static_cast<slMultibody *>(scene.cube->data), &raised, nullptr);
    // The box stands half under the cube: the cube's shadow falls half on
    // its top, half on the floor beside it.
    scene.bodyBox({2, 1, 2}, {1.2, 0.5, 0}, {0.2, 0.4, 0.9});
    scene.camera->lightPosition = {0, 30, 0};
    scene.look({-2, 9, 14}, {0, 2, 0});
    scene.camera->drawShadowVolumes = 1;
    expectMatchesGolden(scene, "cube_shadow_volumes");
}

TEST(Golden, CubeReflectedInTheFloor) {
    CubeOnFloor scene;
    scene.catchShadows();
    scene.camera->drawReflection = 1;
    expectMatchesGolden(scene, "cube_reflection");
}

TEST(Golden, FractalTerrainBetweenValleyAndPeakColours) {
    Scene scene(kWidth, kHeight);
    scene.world->backgroundColor = {0.6, 0.7, 0.9};
    slTerrain *terrain = slNewTerrain(4, 1.0);
    srandom(7);
    slGenerateFractalTerrain(terrain, 0.6, 6);
    terrain->valleyColor = {0.1, 0.5, 0.1};
    terrain->peakColor = {0.9, 0.9, 0.9};
    slVector centre = {0, 0, 0};
    slTerrainSetLocation(terrain, &centre);
    slAddObject(scene.world, terrain, WO_TERRAIN, nullptr);
    scene.look({0, 14, 18}, {0, 0, 0});
    scene.camera->drawLights = 1;
    scene.camera->drawSmooth = 1;
    scene.camera->lightPosition = {10, 30, 10};
    expectMatchesGolden(scene, "terrain");
}

TEST(Golden, BitmapSpheresAreBillboardsFacingTheCamera) {
    Scene scene(kWidth, kHeight);
    scene.world->backgroundColor = {0.1, 0.1, 0.2};
    const slVector colours[3] = {{1, 0.3, 0.3}, {0.3, 1, 0.3}, {0.4, 0.4, 1}};
    for (int i = 0; i < 3; ++i) {
        slWorldObject *sprite = scene.body(slNewSphere(1.5, 1), {(i - 1) * 3.5, 0, -i * 2.0}, colours[i]);
        sprite->texture = 2;  // the built-in light spot
        sprite->textureMode = 1;
    }
    scene.look({2, 6, 12}, {0, 0, -2});
    expectMatchesGolden(scene, "billboards");
}

TEST(Golden, PatchGridAsTranslucentCubes) {
    Scene scene(kWidth, kHeight);
    scene.world->backgroundColor = {1, 1, 1};
    const slVector centre = {0, 0, 0}, size = {2, 2, 2};
    slPatchGrid *grid = slAddPatchGrid(scene.world, &centre, &size, 3, 1, 3);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x) {
            slPatch &patch = grid->patches[static_cast<size_t>(z)][0][static_cast<size_t>(x)];
            patch.color = {x / 2.0, 0.2, z / 2.0};
            // The centre patch stays fully transparent: not drawn.
            patch.transparency = (x == 1 && z == 1) ? 1.0f : 0.3f;
        }
    scene.look({4, 8, 9}, {0, 0, 0});
    expectMatchesGolden(scene, "patch_grid");
}

TEST(Golden, OverlayTextsAndTheSimulatedTime) {
    Scene scene(kWidth, kHeight);
    scene.world->backgroundColor = {1, 1, 1};
    scene.world->age = 12.345;
    scene.camera->drawText = 1;
    const slVector blue = {0, 0, 1}, red = {1, 0, 0};
    slSetCameraText(scene.camera, 0, "Hello, orvex!", -0.9, 0.1, &blue);
    slSetCameraText(scene.camera, 2, "x = 42 [ok]", -0.9, -0.4, &red);
    scene.camera->textScale = 1.5;
    expectMatchesGolden(scene, "text");
}

}  // namespace

namespace {

TEST(Golden, FogOverABackgroundTextureWithALineAndALabel) {
    Scene scene(kWidth, kHeight);
    scene.world->backgroundColor = {0.2, 0.2, 0.3};
    scene.world->backgroundTexture = 1;  // the built-in dark frame, transparent inside
    scene.world->backgroundIsImage = 1;
    scene.world->fogColor = {0.8, 0.8, 0.8};
    scene.world->fogStart = 5;
    scene.world->fogEnd = 30;
    scene.camera->drawFog = 1;
    scene.camera->drawText = 1;
    slWorldObject *near = scene.bodyBox({2, 2, 2}, {-2, 0, 4}, {0.9, 0.2, 0.2});
    slWorldObject *far = scene.bodyBox({2, 2, 2}, {3, 0, -14}, {0.9, 0.2, 0.2});
    const slVector lineColor = {0, 0.6, 0};
    slAddObjectLine(near, far, 0, &lineColor);
    slMultibodySetLabel(static_cast<slMultibody *>(near->data), "near");
    scene.look({0, 3, 14}, {0, 0, 0});
    expectMatchesGolden(scene, "fog_background_line_label");
}

TEST(Golden, OutlineDrawing) {
    CubeOnFloor scene;
    scene.camera->drawOutline = 1;
    scene.body(slNewSphere(1, 1), {3, 1, 0}, {0, 0, 1});
    expectMatchesGolden(scene, "outline");
}

}  // namespace
