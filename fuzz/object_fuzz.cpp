// libFuzzer target for the binary object file reader: the input is loaded
// into an instance of Main (archive_fuzz_classes.h), and every variable is
// then read back and the instance archived, so any slot a file could have
// changed is used.
#include <cstddef>
#include <cstdint>

#include "engine/engine.h"
#include "engine/loading.h"
#include "fuzz/archive_fuzz_classes.h"
#include "lang/archive/genetic.h"
#include "lang/archive/xml.h"
#include "lang/object.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    slSetMessageCallbackFunction(quiet);
    oxEngine *engine = oxNewZaEngine();
    if (!engine) return 0;
    if (oxLoadSimulation(engine, fuzzarchive::kClasses, "fuzz.tz") == 1) {
        zaInstance *main = engine->controller;
        if (zaUnpackObject(main, data, size) == 0) zaXMLObjectText(main, 0);
    }
    oxFreeZaEngine(engine);
    return 0;
}
