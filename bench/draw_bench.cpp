// Drawing through the offscreen context: frames of 640 x 480 with 100, 1,000
// and 10,000 lit cubes on a floor, read back as a snapshot would, and one
// 64 x 64 vision perspective of such a world, as rendered each step.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/camera.h"
#include "render/drawing.h"
#include "render/texture.h"
#include "render/vision.h"
#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/world.h"

namespace {

// A floor and `cubes` bodies in a square grid on it, seen from above and to
// the front, with the light on.
struct CubeField {
    slWorld *world = slNewWorld();
    slCamera *camera = slNewCamera(640, 480, slCameraFacePolygons);

    // The grid is the smallest square that holds the cubes: 1,000 cubes give a side of 32 and an
    // extent of 48, with the last row only partly filled. The floor's top lies at height 0, and
    // the unit cubes, centered at 0.5, rest on it.
    explicit CubeField(int cubes) {
        slAddBuiltInTextures(world);
        const int side = static_cast<int>(std::ceil(std::sqrt(cubes)));
        const double spacing = 1.5, extent = side * spacing;
        slMatrix identity;
        slMatrixIdentity(&identity);
        const slVector floorSize = {extent + 4, 0.5, extent + 4}, floorAt = {0, -0.25, 0},
                       cubeSize = {1, 1, 1};
        slShape *floor = slNewCube(&floorSize, 1);
        slAddObject(world, slNewStationary(floor, &floorAt, &identity), WO_STATIONARY, nullptr);
        slFreeShape(floor);
        // One shape serves all the links, so this function gives up its own hold on it only after
        // the loop.
        slShape *cube = slNewCube(&cubeSize, 1);
        for (int i = 0; i < cubes; ++i) {
            slLink *link = slNewMbLink(cube, world);
            slMultibody *multibody = slInitMultibody(world, link);
            // Columns come from the remainder and rows from the quotient: with a side of 32, cube
            // 33 is in column 1 of row 1, at x = z = -22.5.
            const slVector at = {spacing * (i % side) - extent / 2, 0.5, spacing * (i / side) - extent / 2};
            slPositionMultibody(multibody, &at, nullptr);
            // Red repeats every 5 cubes and blue every 7, which gives 35 different colors.
            const slVector color = {0.2 + 0.8 * (i % 5) / 4.0, 0.4, 0.9 - 0.8 * (i % 7) / 6.0};
            slAddObject(world, multibody, WO_MULTIBODY, &color);
        }
        slFreeShape(cube);
        camera->drawLights = 1;
        camera->drawText = 0;
        camera->lightPosition = {0, extent, extent / 2};
        camera->target = {0, 0, 0};
        camera->location = {0, extent * 0.6, extent * 0.9};
    }
    // The bodies were added to the world and are not freed one by one here.
    ~CubeField() {
        slFreeCamera(camera);
        slFreeWorld(world);
    }
};

void BM_DrawFrame640x480(benchmark::State &state) {
    if (!slDrawingAvailable()) {
        state.SkipWithError("no drawing context");
        return;
    }
    CubeField field(static_cast<int>(state.range(0)));
    std::vector<unsigned char> rgb(640 * 480 * 3);
    slRenderWorldToPixels(field.world, field.camera, rgb.data());  // compiles the lists
    for (auto _ : state) {
        slRenderWorldToPixels(field.world, field.camera, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    // The rate divides the frames by the elapsed time, which is wall time because of UseRealTime.
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawFrame640x480)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_VisionPerspective64x64(benchmark::State &state) {
    if (!slDrawingAvailable()) {
        state.SkipWithError("no drawing context");
        return;
    }
    CubeField field(static_cast<int>(state.range(0)));
    slVision *vision = slNewVision(64, 64);
    // The eye is the same for both sizes. It stands in front of the 100 cubes but above the tops
    // of the 1,000, whose grid reaches past it.
    const slVector eye = {0, 2, 10}, target = {0, 0.5, 0};
    slPositionVision(vision, &eye, &target);
    // A first rendering outside the loop keeps one-time setup out of the measurement.
    slRenderVision(field.world, vision);
    for (auto _ : state) {
        slRenderVision(field.world, vision);
        benchmark::DoNotOptimize(vision->red.data());
    }
    slFreeVision(vision);
}
BENCHMARK(BM_VisionPerspective64x64)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
