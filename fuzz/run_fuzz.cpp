// libFuzzer target that runs what it parsed: an input is loaded as a
// simulation (the Controller's init methods run) and, when that succeeds,
// iterated a few times; then the engine is freed. The input reaches
// evaluation, method calls, instance creation and release, events and the
// world step, not only the grammar.
//
// Runs stay bounded: inputs that could loop, wait or reach outside the
// process are skipped (fuzz/fuzz_bounds.h), and recursion ends at the
// stack-overflow error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "fuzz/fuzz_bounds.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}
constexpr int kIterations = 3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    if (!fuzzInputIsBounded(text)) return 0;
    slSetMessageCallbackFunction(quiet);
    oxEngine *engine = oxNewZaEngine();
    if (!engine) return 0;
    if (oxLoadSimulation(engine, text.c_str(), "run.tz") == 1) {
        for (int i = 0; i < kIterations && oxEngineIterate(engine) == 1; i++) {
        }
    }
    oxFreeZaEngine(engine);
    return 0;
}
