// libFuzzer target for the scanner, the grammar and the preprocessor. An
// input is loaded as a simulation file into a fresh engine, which is then
// freed; an input starting with ">" is instead parsed as a statement typed at
// the interrupt prompt of a small loaded simulation. Inputs naming a plugin
// are skipped, so the fuzzer never opens shared libraries of the machine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "lang/functions/internal.h"
#include "util/error.h"

namespace {

void quiet(const char *) {}

int nothing(zaEval *, zaEval *, zaInstance *) {
    return 1;
}

const char kPromptSimulation[] =
    "@define SIZE 3.\n"
    "Controller Main.\n"
    "NULL : Main {\n"
    "+ variables:\n"
    "  x, y (int).\n"
    "  v (vector).\n"
    "  l (list).\n"
    "  h (hash).\n"
    "  a (4 doubles).\n"
    "  s (string).\n"
    "+ to go with-n n (int): return n.\n"
    "}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    if (text.find("plugin") != std::string::npos) return 0;
    slSetMessageCallbackFunction(quiet);
    oxEngine *engine = oxNewZaEngine();
    if (!engine) return 0;
    // A few internal functions, so calls with right and wrong argument counts
    // are reached whatever the engine registers itself.
    zaNewZamoCall(engine->internalFunctions, "fuzz-none", nothing, AT_INT, 0);
    zaNewZamoCall(engine->internalFunctions, "fuzz-two", nothing, AT_INT, AT_INT, AT_DOUBLE, 0);
    if (!text.empty() && text[0] == '>') {
        if (oxLoadSimulation(engine, kPromptSimulation, "prompt.tz") == 1) {
            oxParseSingleStatement(engine, text.c_str() + 1);
        }
    } else {
        oxLoadFiles(engine, text.c_str(), "fuzz.tz");
    }
    oxFreeZaEngine(engine);
    return 0;
}
