// The image readers on whole files: PNG (RGB and RGBA), JPEG and SGI (raw
// and run-length) of the same picture, decoded to RGBA bottom row first.
// The files come from bench/image_make.py (PIL), in the folder named by
// ORVEX_IMAGE_BENCH_DIR; bench/image_compare.sh makes them and times PIL
// decoding the same files beside these. Without the folder the benchmarks
// say so and skip.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "render/image.h"
#include "util/error.h"
#include "util/memory.h"

static void readImage(benchmark::State &state, const char *name) {
    const char *folder = std::getenv("ORVEX_IMAGE_BENCH_DIR");
    if (!folder) {
        state.SkipWithError("ORVEX_IMAGE_BENCH_DIR names no folder (bench/image_compare.sh sets it)");
        return;
    }
    const std::string path = std::string(folder) + "/" + name;
    int width = 0, height = 0, components = 0;
    for (auto _ : state) {
        unsigned char *pixels = slReadImage(path.c_str(), &width, &height, &components, 0);
        if (!pixels) {
            state.SkipWithError(("cannot read " + path).c_str());
            return;
        }
        benchmark::DoNotOptimize(pixels);
        slFree(pixels);
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(width) * height);
}

BENCHMARK_CAPTURE(readImage, png_rgb, "picture_rgb.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readImage, png_rgba, "picture_rgba.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readImage, jpeg, "picture.jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readImage, sgi_raw, "picture_raw.sgi")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readImage, sgi_rle, "picture_rle.sgi")->Unit(benchmark::kMillisecond);
