// Engine costs that must not grow faster than their input: scheduling n
// events at random times (with ties) and firing them one by one as the
// iteration takes them (logarithmic per event), and splitting a long class path.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/events.h"

static void BM_AddAndFireEvents(benchmark::State &state) {
    const int count = static_cast<int>(state.range(0));
    std::mt19937 random(9);
    std::uniform_int_distribution<int> tick(0, count);
    std::vector<double> times;
    for (int i = 0; i < count; i++) times.push_back(tick(random) * 0.01);
    oxEngine *engine = oxNewZaEngine();
    for (auto _ : state) {
        for (double time : times) oxNewEvent(engine, nullptr, "wake", time);
        while (oxEvent *event = engine->events->takeFirst()) oxFreeEvent(event);
    }
    oxFreeZaEngine(engine);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AddAndFireEvents)->Arg(1000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

// An engine made with a class path of n empty elements: the path is split in
// one pass, so the cost grows with n.
static void BM_EngineWithLongClassPath(benchmark::State &state) {
    std::string classPath(static_cast<size_t>(state.range(0)), ':');
    setenv("ORVEX_CLASS_PATH", classPath.c_str(), 1);
    for (auto _ : state) oxFreeZaEngine(oxNewZaEngine());
    unsetenv("ORVEX_CLASS_PATH");
}
BENCHMARK(BM_EngineWithLongClassPath)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
