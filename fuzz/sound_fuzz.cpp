// libFuzzer target for sound files: the input is read by libsndfile as a
// file of any format it knows and converted to the mixer's 44100 Hz stereo,
// under a small frame bound so that each run stays quick. A sound that comes
// back holds whole stereo frames within the bound.
#include <cstddef>
#include <cstdint>

#include "render/sound.h"
#include "util/error.h"

namespace {
void quiet(const char *) {}
constexpr size_t kFuzzMaxFrames = 1 << 18;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    slSetMessageCallbackFunction(quiet);
    zaSound *sound = zaLoadSoundFromMemory(data, size, kFuzzMaxFrames);
    if (sound) {
        if (sound->sampleCount < 0 || sound->sampleCount % 2 != 0 ||
            static_cast<size_t>(sound->sampleCount) != sound->samples.size() ||
            static_cast<size_t>(sound->sampleCount) > 2 * kFuzzMaxFrames)
            __builtin_trap();
        zaFreeSound(sound);
    }
    return 0;
}
