// libFuzzer target for statements typed at the interrupt prompt: a small
// simulation is loaded and iterated once, then every line of the input is
// parsed as a typed statement and run on the controller, with an iteration
// after each, as the runner does between iterations. Inputs are bounded as
// in run_fuzz.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "fuzz/fuzz_bounds.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}

const char kSimulation[] =
    "@define SIZE 3.\n"
    "Controller Main.\n"
    "NULL : Helper {\n"
    "+ variables:\n"
    "  n (int).\n"
    "+ to bump:\n"
    "  n += 1.\n"
    "  return n.\n"
    "+ to destroy:\n"
    "  n = 0.\n"
    "}\n"
    "NULL : Main {\n"
    "+ variables:\n"
    "  x, y (int).\n"
    "  d (double).\n"
    "  v (vector).\n"
    "  l (list).\n"
    "  h (hash).\n"
    "  a (4 doubles).\n"
    "  s (string).\n"
    "  o (object).\n"
    "+ to init:\n"
    "  o = new Helper.\n"
    "  l = { 1, 2.5, \"three\", o }.\n"
    "+ to iterate:\n"
    "  worldStep(0.5, 0.25).\n"
    "+ to go with-n n (int):\n"
    "  return n + x.\n"
    "+ to destroy:\n"
    "  free o.\n"
    "}\n";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    if (!fuzzInputIsBounded(text)) return 0;
    slSetMessageCallbackFunction(quiet);
    oxEngine *engine = oxNewZaEngine();
    if (!engine) return 0;
    if (oxLoadSimulation(engine, kSimulation, "prompt.tz") == 1 && oxEngineIterate(engine) == 1) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start) + "\n";
            start = end + 1;
            if (oxParseSingleStatement(engine, line.c_str()) == 0) oxRunSingleStatement(engine);
            if (oxEngineIterate(engine) != 1) break;
        }
    }
    oxFreeZaEngine(engine);
    return 0;
}
