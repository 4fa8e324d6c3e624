// libFuzzer target for the scanner, the grammar and the preprocessor: every
// input is loaded as a simulation file into a fresh engine, which is then
// freed. Inputs naming a plugin are skipped, so the fuzzer never opens shared
// libraries of the machine.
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

int nothing(zaEval *, zaEval *, zaInstance *) { return 1; }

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
    oxLoadFiles(engine, text.c_str(), "fuzz.tz");
    oxFreeZaEngine(engine);
    return 0;
}
