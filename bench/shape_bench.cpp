// Building shapes and computing their mass properties.
#include <benchmark/benchmark.h>

#include <vector>

#include "sim/shape.h"
#include "sim/volInt.h"
#include "util/memory.h"

namespace {

// Times making, measuring, scaling, serializing and probing shapes. The construction cases build
// and free a shape in each iteration, while the others prepare one disc before the loop and free
// it after. A field or return value of each result is passed to the benchmark library so the work
// cannot be optimized away.
void BM_NewCube(benchmark::State &state) {
    slVector size = {1, 2, 3};
    for (auto _ : state) {
        slShape *cube = slNewCube(&size, 1.0);
        benchmark::DoNotOptimize(cube->mass);
        slFreeShape(cube);
    }
}
BENCHMARK(BM_NewCube);

// An n-sided disc: 2n points, 3n edges, n + 2 faces.
void BM_NewNGonDisc(benchmark::State &state) {
    int sides = static_cast<int>(state.range(0));
    for (auto _ : state) {
        slShape *disc = slNewNGonDisc(sides, 1.0, 0.5, 1.0);
        benchmark::DoNotOptimize(disc->mass);
        slFreeShape(disc);
    }
    // Complexity() below fits its growth curve to this number.
    state.SetComplexityN(sides);
}
BENCHMARK(BM_NewNGonDisc)->Arg(8)->Arg(32)->Arg(99)->Complexity();

void BM_MassProperties(benchmark::State &state) {
    int sides = static_cast<int>(state.range(0));
    slShape *disc = slNewNGonDisc(sides, 1.0, 0.5, 1.0);
    for (auto _ : state) {
        slSetMassProperties(disc, 1.0);
        benchmark::DoNotOptimize(disc->inertia.m[0]);
    }
    slFreeShape(disc);
}
BENCHMARK(BM_MassProperties)->Arg(8)->Arg(32)->Arg(99);

void BM_ScaleShape(benchmark::State &state) {
    slShape *disc = slNewNGonDisc(32, 1.0, 0.5, 1.0);
    slVector grow = {1.01, 1.02, 1.03}, shrink = {1 / 1.01, 1 / 1.02, 1 / 1.03};
    for (auto _ : state) {
        slScaleShape(disc, &grow);
        // The factors are reciprocals, so the disc returns to its size up to rounding. With growth
        // alone, x would be about 21,000 times larger after 1000 iterations. One iteration
        // therefore times two scalings.
        slScaleShape(disc, &shrink);
        benchmark::DoNotOptimize(disc->mass);
    }
    slFreeShape(disc);
}
BENCHMARK(BM_ScaleShape);

void BM_BlobRoundTrip(benchmark::State &state) {
    slShape *disc = slNewNGonDisc(32, 1.0, 0.5, 1.0);
    for (auto _ : state) {
        int size = 0;
        unsigned char *blob = slSerializeShape(disc, &size);
        slShape *back = slDeserializeShape(blob, size);
        benchmark::DoNotOptimize(back->mass);
        // The copy and the blob are separate allocations, and both are released in every
        // iteration.
        slFreeShape(back);
        slFree(blob);
    }
    slFreeShape(disc);
}
BENCHMARK(BM_BlobRoundTrip);

void BM_PointOnShape(benchmark::State &state) {
    slShape *disc = slNewNGonDisc(32, 1.0, 0.5, 1.0);
    slVector out;
    double angle = 0;
    for (auto _ : state) {
        // The direction turns 0.1 radian per iteration, about 63 to a full circle, so the queries
        // do not keep hitting one spot. Its length is about 1.04, not 1.
        slVector direction = {std::cos(angle), 0.3, std::sin(angle)};
        angle += 0.1;
        benchmark::DoNotOptimize(slPointOnShape(disc, &direction, &out));
    }
    slFreeShape(disc);
}
BENCHMARK(BM_PointOnShape);

}  // namespace
