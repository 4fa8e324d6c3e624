// The sound mixer's costs: mixing one 256-frame buffer with n voices (sine
// tones or file voices), which the audio thread must do in well under the
// 5.8 ms a buffer lasts, and loading a sound file (here one second of mono
// 22050 Hz WAV from memory, converted to 44100 Hz stereo).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "render/sound.h"
#include "tests/unit/render/wav_fixture.h"

namespace {

// The measured part: the mixer's voices mixed into one buffer per iteration.
void mixBuffers(benchmark::State &state, zaSoundMixer *mixer) {
    std::vector<int32_t> out(2 * kSoundBufferFrames);
    for (auto _ : state) {
        zaMixSound(mixer, out.data(), kSoundBufferFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kSoundBufferFrames);
}

void BM_MixSines(benchmark::State &state) {
    zaSoundMixer *mixer = zaNewSoundMixer();
    mixer->outputStarted = true;
    for (int i = 0; i < state.range(0); i++) zaNewSinewave(mixer, 220 + 110 * i);
    mixBuffers(state, mixer);
    zaFreeSoundMixer(mixer);
}
BENCHMARK(BM_MixSines)->Arg(1)->Arg(8)->Arg(32);

void BM_MixFileVoices(benchmark::State &state) {
    zaSoundMixer *mixer = zaNewSoundMixer();
    mixer->outputStarted = true;
    auto *sound = new zaSound;
    sound->samples.assign(2 * kSoundRate * 600, 1000);  // never runs out during the benchmark
    sound->sampleCount = static_cast<int>(sound->samples.size());
    for (int i = 0; i < state.range(0); i++) zaNewPlayer(mixer, sound);
    mixBuffers(state, mixer);
    zaFreeSoundMixer(mixer);
    zaFreeSound(sound);
}
BENCHMARK(BM_MixFileVoices)->Arg(1)->Arg(8)->Arg(32);

void BM_LoadSound(benchmark::State &state) {
    std::vector<int16_t> second(22050);
    for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<int16_t>(i * 37);
    const std::vector<unsigned char> wav = orvextest::wavBytes(1, 22050, second);
    for (auto _ : state) {
        zaSound *sound = zaLoadSoundFromMemory(wav.data(), wav.size());
        benchmark::DoNotOptimize(sound);
        zaFreeSound(sound);
    }
}
BENCHMARK(BM_LoadSound);

}  // namespace
