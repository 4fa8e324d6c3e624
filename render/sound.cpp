#include "render/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "util/error.h"
#include "util/handle.h"
#include "util/library.h"

namespace {

constexpr double kTwoPi = 2 * 3.14159265359;

// The phase increment per stereo frame of a tone.
double sineStep(int frequency) {
    return frequency * kTwoPi / kSoundRate;
}

// The gains of the two channels for a balance: 0.5 leaves both at full
// volume, lower values turn the right channel down, higher ones the left.
double leftGain(float balance) {
    return std::clamp(2.0 * (1.0 - balance), 0.0, 1.0);
}
double rightGain(float balance) {
    return std::clamp(2.0 * balance, 0.0, 1.0);
}

int32_t clampSample(double value) {
    constexpr double top = std::numeric_limits<int32_t>::max(), bottom = std::numeric_limits<int32_t>::min();
    if (!(value < top)) return std::numeric_limits<int32_t>::max();
    if (!(value > bottom)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The installed audio libraries, or the module to load them from on first
// use.
slModuleInstalled<zaSoundLibrary *> &libraryState() {
    static slModuleInstalled<zaSoundLibrary *> state;
    return state;
}

zaSoundLibrary *soundLibrary() {
    return libraryState().get(kSoundModuleEntry, "sound", "audio libraries");
}

// Drops the released sounds that no voice plays any more, with the players'
// references to them. The caller holds the lock, on the engine's thread.
void freeUnplayedHeldSounds(zaSoundMixer *mixer) {
    auto &held = mixer->heldSounds;
    for (size_t h = 0; h < held.size();) {
        zaSound *sound = held[h];
        bool playing = false;
        for (int i = 0; i < mixer->playerCount && !playing; i++) {
            const zaSoundPlayer &player = mixer->players[static_cast<size_t>(i)];
            playing = !player.isSine && !player.finished && player.sound == sound;
        }
        if (playing) {
            h++;
            continue;
        }
        for (zaSoundPlayer &player : mixer->players)
            if (player.sound == sound) player.sound = nullptr;
        zaFreeSound(sound);
        held[h] = held.back();
        held.pop_back();
    }
}

// A slot for a new voice: the last finished one, or a new one at the end of
// the table (which doubles when full). The caller holds the lock.
zaSoundPlayer *takeSlot(zaSoundMixer *mixer) {
    zaSoundPlayer *slot = nullptr;
    for (int i = 0; i < mixer->playerCount; i++) {
        zaSoundPlayer &player = mixer->players[static_cast<size_t>(i)];
        if (player.finished && !player.isSine) slot = &player;
    }
    if (slot) return slot;
    if (mixer->playerCount == mixer->playerCapacity) {
        mixer->playerCapacity *= 2;
        mixer->players.resize(static_cast<size_t>(mixer->playerCapacity));  // appends: no player moves
        mixer->sineValues.resize(static_cast<size_t>(mixer->playerCapacity));
    }
    return &mixer->players[static_cast<size_t>(mixer->playerCount++)];
}

// Mixes `frames` stereo frames of the voices into `output` and advances
// them, under the lock.
void mixVoices(zaSoundMixer *mixer, int32_t *output, unsigned long frames) {
    const size_t samples = static_cast<size_t>(frames) * 2;
    std::lock_guard<std::mutex> hold(mixer->lock);
    for (size_t s = 0; s < samples; s++) {
        const int n = mixer->playerCount;
        const bool right = s & 1;
        double sum = 0;
        for (int i = 0; i < n; i++) {
            zaSoundPlayer &player = mixer->players[static_cast<size_t>(i)];
            if (player.isSine) {
                // Both samples of a frame share the phase: one sine a frame.
                double &sine = mixer->sineValues[static_cast<size_t>(i)];
                if (!right) sine = std::sin(player.phase);
                const double gain = right ? rightGain(player.balance) : leftGain(player.balance);
                sum += sine * 2147483647.0 * player.volume * gain / n;
                if (right) player.phase = std::fmod(player.phase + player.step, kTwoPi);
            } else if (!player.finished) {
                sum += player.sound->samples[static_cast<size_t>(player.position)] / n;
                if (++player.position >= player.sound->sampleCount) {
                    player.finished = 1;
                    mixer->voicesPlayed++;
                }
            } else if (i == mixer->playerCount - 1) {
                mixer->playerCount--;
            }
        }
        output[s] = clampSample(sum);
    }
}

// The mixer's own output: mixes a buffer every 256 frames of real time from
// the moment the output started, catching up after a delay, and writes it to
// the WAV file when there is one. Once the mixer closes it still mixes the
// frames due before the close, so the output lasts as long as the run played
// it however late this thread ran.
void ownOutputLoop(zaSoundMixer *mixer, zaSoundLibrary *library) {
    std::vector<int32_t> buffer(static_cast<size_t>(kSoundBufferFrames) * 2);
    auto due = [mixer](std::chrono::steady_clock::time_point until) {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(until - mixer->outputStart).count() *
               kSoundRate / 1000000000LL;
    };
    long long framesDone = 0;
    for (;;) {
        if (mixer->closing && framesDone >= due(mixer->closedAt)) return;
        mixVoices(mixer, buffer.data(), kSoundBufferFrames);
        if (mixer->wavFile) library->writeWav(mixer->wavFile, buffer.data(), kSoundBufferFrames);
        framesDone += kSoundBufferFrames;
        if (!mixer->closing)
            std::this_thread::sleep_until(mixer->outputStart +
                                          std::chrono::nanoseconds(framesDone * 1000000000LL / kSoundRate));
    }
}

// Starts the output with the first voice, on the engine's thread and without
// the lock (the output's thread takes it at once).
void startOutput(zaSoundMixer *mixer) {
    if (mixer->outputStarted) return;
    mixer->outputStarted = true;
    zaSoundLibrary *library = soundLibrary();
    const char *wavPath = std::getenv("ORVEX_SOUND_WAV");
    if (library && wavPath && *wavPath) {
        mixer->wavFile = library->openWav(wavPath);
    } else if (library && library->startDevice(mixer)) {
        return;
    } else {
        slMessage(MSG_LOADING, "no audio output: sounds are mixed without being heard\n");
    }
    mixer->outputStart = std::chrono::steady_clock::now();
    mixer->ownOutput = std::thread(ownOutputLoop, mixer, library);
}

}  // namespace

void zaInstallSoundLibrary(zaSoundLibrary *library) {
    libraryState().installed = library;
}

void zaSoundLoadOnDemand(std::vector<std::string> modulePaths) {
    libraryState().module.paths = std::move(modulePaths);
}

zaSoundMixer *zaNewSoundMixer() {
    auto *mixer = new zaSoundMixer;
    mixer->playerCapacity = 8;
    mixer->players.resize(static_cast<size_t>(mixer->playerCapacity));
    mixer->sineValues.resize(static_cast<size_t>(mixer->playerCapacity));
    return mixer;
}

void zaFreeSoundMixer(zaSoundMixer *mixer) {
    if (!mixer) return;
    mixer->closedAt = std::chrono::steady_clock::now();
    mixer->closing = 1;
    // A stream or a WAV file comes only from the installed libraries.
    zaSoundLibrary *library = libraryState().installed;
    if (mixer->stream) library->stopDevice(mixer);
    if (mixer->ownOutput.joinable()) mixer->ownOutput.join();
    if (mixer->wavFile) library->closeWav(mixer->wavFile);
    for (zaSoundPlayer &player : mixer->players)
        if (player.isSine) slHandleForget(&player);
    for (zaSound *sound : mixer->heldSounds) zaFreeSound(sound);
    delete mixer;
}

zaSound *zaLoadSound(const char *path) {
    zaSoundLibrary *library = soundLibrary();
    return library ? library->load(path) : nullptr;
}

zaSound *zaLoadSoundFromMemory(const void *data, size_t size, size_t maxFrames) {
    zaSoundLibrary *library = soundLibrary();
    return library ? library->loadFromMemory(data, size, maxFrames) : nullptr;
}

void zaFreeSound(zaSound *sound) {
    if (!sound) return;
    slHandleForget(sound);
    delete sound;
}

void zaReleaseSound(zaSoundMixer *mixer, zaSound *sound) {
    if (!sound) return;
    if (!mixer) {
        zaFreeSound(sound);
        return;
    }
    slHandleForget(sound);  // the script's handle goes stale now, whenever the record goes
    std::lock_guard<std::mutex> hold(mixer->lock);
    mixer->heldSounds.push_back(sound);
    freeUnplayedHeldSounds(mixer);
}

zaSoundPlayer *zaNewPlayer(zaSoundMixer *mixer, zaSound *sound) {
    if (!mixer || !sound) return nullptr;
    zaSoundPlayer *player;
    {
        std::lock_guard<std::mutex> hold(mixer->lock);
        freeUnplayedHeldSounds(mixer);
        player = takeSlot(mixer);
        *player = zaSoundPlayer{};
        player->sound = sound;
        player->finished = sound->sampleCount == 0;
        if (player->finished) mixer->voicesPlayed++;
    }
    startOutput(mixer);
    return player;
}

zaSoundPlayer *zaNewSinewave(zaSoundMixer *mixer, int frequency) {
    if (!mixer) return nullptr;
    zaSoundPlayer *player;
    {
        std::lock_guard<std::mutex> hold(mixer->lock);
        freeUnplayedHeldSounds(mixer);
        player = takeSlot(mixer);
        *player = zaSoundPlayer{};
        player->isSine = 1;
        player->step = sineStep(frequency);
        player->volume = 1.0f;
        player->balance = 0.5f;
    }
    startOutput(mixer);
    return player;
}

void zaSetSineFrequency(zaSoundMixer *mixer, zaSoundPlayer *sine, int frequency) {
    std::lock_guard<std::mutex> hold(mixer->lock);
    sine->step = sineStep(frequency);
}

void zaSetSineVolume(zaSoundMixer *mixer, zaSoundPlayer *sine, double volume) {
    std::lock_guard<std::mutex> hold(mixer->lock);
    sine->volume = static_cast<float>(volume);
}

void zaSetSineBalance(zaSoundMixer *mixer, zaSoundPlayer *sine, double balance) {
    std::lock_guard<std::mutex> hold(mixer->lock);
    sine->balance = static_cast<float>(balance);
}

// Every output sample is the sum over the table of each voice's sample
// divided by the number of players in the table (finished ones included), so
// one voice plays at full scale and n voices at 1/n each. A finished player at
// the end of the table leaves it, one per sample.
int zaMixSound(zaSoundMixer *mixer, int32_t *output, unsigned long frames) {
    if (mixer->closing) {
        std::fill(output, output + static_cast<size_t>(frames) * 2, 0);
        return 1;
    }
    mixVoices(mixer, output, frames);
    return 0;
}
