// Linked into a program whole (the static library orvex_audio), the audio
// libraries install themselves before main runs, as the runner does after
// loading them as a module.
#include "render/sound.h"

namespace {

[[maybe_unused]] const bool gInstalled = [] {
    zaInstallSoundModule();
    return true;
}();

}  // namespace
