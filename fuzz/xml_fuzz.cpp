// libFuzzer target for the XML archive reader in its three modes. The first
// byte picks the mode (simulation, dearchive, read-into); the rest is the
// document, read into a fresh engine holding the classes of
// archive_fuzz_classes.h. Whatever is restored is archived again, so the
// writer meets every structure the reader can build.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine.h"
#include "engine/loading.h"
#include "fuzz/archive_fuzz_classes.h"
#include "lang/archive/xml.h"
#include "lang/object.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    slSetMessageCallbackFunction(quiet);
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    oxEngine *engine = oxNewZaEngine();
    if (!engine) return 0;
    int mode = data[0] % 3;
    int loaded = mode == 0 ? oxLoadFiles(engine, fuzzarchive::kClasses, "fuzz.tz")
                           : oxLoadSimulation(engine, fuzzarchive::kClasses, "fuzz.tz");
    if (loaded == 1) {
        if (mode == 0) {
            if (zaXMLInitSimulationFromString(engine, text.c_str()) == 0) zaXMLSimulationText(engine);
        } else if (mode == 1) {
            if (zaInstance *instance = zaXMLDearchiveObjectFromString(engine, text.c_str()))
                zaXMLObjectText(instance, 0);
        } else if (zaXMLReadObjectFromString(engine->controller, text.c_str()) == 0) {
            zaXMLObjectText(engine->controller, 1);
        }
    }
    oxFreeZaEngine(engine);
    return 0;
}
