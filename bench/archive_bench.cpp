// Archiving and restoring a simulation of 10,000 instances with ten
// variables each (ints, doubles, a string, a vector, a list, a hash and an
// object reference; bench/archive/cells.tz). bench/archive_memory.sh
// measures the seconds and peak memory of the two directions in separate
// runs of the binary.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/archive/xml.h"
#include "lang/evaluation.h"
#include "lang/object.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// The simulation text of bench/archive/cells.tz.
std::string simulation() {
    char *text = slUtilReadFile(ORVEX_BENCH_DIR "/archive/cells.tz");
    std::string source = text ? text : "";
    slFree(text);
    return source;
}

void quiet(const char *) {}

// An engine whose table holds the controller and `count` cells.
oxEngine *filledEngine(int count) {
    slSetMessageCallbackFunction(quiet);
    oxEngine *engine = oxNewZaEngine();
    oxLoadSimulation(engine, simulation().c_str(), "cells.tz");
    zaEval argument = zaIntEval(count), result;
    zaCallMethodByNameWithArgs(engine->controller, "make", &argument, 1, &result);
    zaUnretainEval(&result);
    return engine;
}

void BM_ArchiveSimulation(benchmark::State &state) {
    oxEngine *engine = filledEngine(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = zaXMLSimulationText(engine);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["instances"] = engine->instanceCount;
    oxFreeZaEngine(engine);
}
BENCHMARK(BM_ArchiveSimulation)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RestoreSimulation(benchmark::State &state) {
    oxEngine *filled = filledEngine(static_cast<int>(state.range(0)));
    std::string text = zaXMLSimulationText(filled);
    oxFreeZaEngine(filled);
    std::string source = simulation();
    for (auto _ : state) {
        state.PauseTiming();
        oxEngine *engine = oxNewZaEngine();
        oxLoadFiles(engine, source.c_str(), "cells.tz");
        state.ResumeTiming();
        int status = zaXMLInitSimulationFromString(engine, text.c_str());
        benchmark::DoNotOptimize(status);
        state.PauseTiming();
        if (status != 0 || engine->instanceCount != state.range(0) + 1) state.SkipWithError("restore failed");
        oxFreeZaEngine(engine);
        state.ResumeTiming();
    }
    state.counters["document_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_RestoreSimulation)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
