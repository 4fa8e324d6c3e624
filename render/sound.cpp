#include "render/sound.h"

#include "util/memory.h"

zaSoundMixer *zaNewSoundMixer() {
    zaSoundMixer *mixer = static_cast<zaSoundMixer *>(slMalloc(sizeof(zaSoundMixer)));
    mixer->playerCapacity = 8;
    mixer->players = static_cast<zaSoundPlayer *>(
        slMalloc(sizeof(zaSoundPlayer) * static_cast<size_t>(mixer->playerCapacity)));
    return mixer;
}

void zaFreeSoundMixer(zaSoundMixer *mixer) {
    if (!mixer) return;
    slFree(mixer->players);
    slFree(mixer);
}
