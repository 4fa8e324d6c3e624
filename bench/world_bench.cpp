// Stepping a world with colliding bodies, and the pair test on its own.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/multibody.h"
#include "sim/shape.h"
#include "sim/vclip.h"
#include "sim/vclipData.h"
#include "sim/world.h"
#include "tests/unit/sim/two_entries.h"

namespace {

// A ground box and a pile of cubes dropped on it, simulated by ODE.
struct CubePile {
    slWorld *world = slNewWorld();
    std::vector<slLink *> links;

    explicit CubePile(int cubes) {
        slVector groundSize = {40, 1, 40}, cubeSize = {1, 1, 1}, groundAt = {0, -0.5, 0};
        slShape *ground = slNewCube(&groundSize, 1), *cube = slNewCube(&cubeSize, 1);
        slMatrix identity;
        slMatrixIdentity(&identity);
        slAddObject(world, slNewStationary(ground, &groundAt, &identity), WO_STATIONARY, nullptr);
        for (int i = 0; i < cubes; i++) {
            slLink *link = slNewMbLink(cube, world);
            links.push_back(link);
            slMultibody *multibody = slInitMultibody(world, link);
            slAddObject(world, multibody, WO_MULTIBODY, nullptr);
            slVector at = {1.5 * (i % 8) - 6, 0.6 + 1.2 * (i / 64), 1.5 * ((i / 8) % 8) - 6};
            slPositionMultibody(multibody, &at, nullptr);
            slMbEnableSimulation(multibody);
        }
        slFreeShape(ground);
        slFreeShape(cube);
        world->resolveCollisions = true;
    }
    ~CubePile() {
        for (slLink *link : links) slFreeLink(link);
        slFreeWorld(world);
    }
};

void BM_WorldStepCubePile(benchmark::State &state) {
    CubePile pile(static_cast<int>(state.range(0)));
    int error = 0;
    slRunWorld(pile.world, 0.5, 0.01, &error);  // let the pile settle into contact
    for (auto _ : state) {
        slRunWorld(pile.world, 0.01, 0.01, &error);
        benchmark::DoNotOptimize(pile.world->age);
    }
    state.counters["contacts"] = pile.world->clipData->collisionCount;
}
BENCHMARK(BM_WorldStepCubePile)->Arg(8)->Arg(64)->Arg(128);

// One pair test of two resting boxes, starting from the features found by
// the previous test.
void BM_PairTestResting(benchmark::State &state) {
    orvextest::TwoEntries entries;
    slVector big = {4, 1, 4}, small = {1, 1, 1};
    slShape *ground = slNewCube(&big, 1), *cube = slNewCube(&small, 1);
    entries.positions[0].location = {0, -0.5, 0};
    entries.positions[1].location = {0.3, 0.49, 0.1};
    entries.setEntryShapes(ground, cube);
    for (auto _ : state) benchmark::DoNotOptimize(entries.testPair(&entries.record));
    slFreeShape(ground);
    slFreeShape(cube);
}
BENCHMARK(BM_PairTestResting);

}  // namespace
