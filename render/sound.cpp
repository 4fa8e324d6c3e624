#include "render/sound.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "util/error.h"
#include "util/handle.h"

namespace {

constexpr double kTwoPi = 2 * 3.14159265359;
// Messages of the audio libraries are shown only at the most detailed level.
constexpr slMessageLevel kAudioLibraryMessageLevel = MSG_COLLISION;  // the most detailed level

// The phase increment per stereo frame of a tone.
double sineStep(int frequency) {
    return frequency * kTwoPi / kSoundRate;
}

// alsa-lib and libjack write their complaints (about the missing sound card
// and JACK server: dozens of lines on every machine without sound) straight
// to standard error, which carries the simulation's own output. Both let a
// program install its own handler: a process-wide function pointer, set once
// before PortAudio first probes them. Unlike redirecting file descriptor 2
// around Pa_Initialize, this never swallows a line that another thread writes
// meanwhile and never races other threads opening files onto a reused
// descriptor 2. Their messages are passed on at the most detailed debug
// level.
void alsaMessage(const char *file, int line, const char *function, int error, const char *format, ...) {
    if (slGetDebugLevel() < kAudioLibraryMessageLevel) return;
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    slMessage(kAudioLibraryMessageLevel, "ALSA: %s (%s:%d %s, error %d)\n", text, file ? file : "", line,
              function ? function : "", error);
}

void jackMessage(const char *text) {
    slMessage(kAudioLibraryMessageLevel, "JACK: %s\n", text ? text : "");
}

void quietAudioLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        snd_lib_error_set_handler(alsaMessage);
        jack_set_error_function(jackMessage);
        jack_set_info_function(jackMessage);
    });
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

// A sample read as a double in [-1, 1] as a 32-bit one; integer files come
// back exactly as their left-justified samples, float files are scaled and
// clipped (reading them as integers would give their raw values: 0 or 1).
int32_t sampleFromUnit(double value) {
    if (value != value) return 0;
    const long long scaled = std::llround(std::clamp(value, -1.0, 1.0) * 2147483648.0);
    return static_cast<int32_t>(std::clamp<long long>(scaled, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

enum class ReadResult { Sound, NotSound, TooLong };

// Reads every frame of an open file as stereo (a mono frame on both
// channels; of more channels the first two), then brings it to 44100 Hz by
// repeating frames (dropping them above 44100 Hz): the frame played at output
// frame i is frame floor(i * rate / 44100). For 44100 Hz divided by a power
// of two this repeats each frame exactly 2, 4, 8 ... times.
ReadResult readSound(SNDFILE *file, const SF_INFO &info, size_t maxFrames, zaSound **sound) {
    *sound = nullptr;
    if (info.channels < 1 || info.samplerate < 1) return ReadResult::NotSound;
    const size_t channels = static_cast<size_t>(info.channels);
    const size_t chunkFrames = std::max<size_t>(1, 65536 / channels);
    std::vector<double> chunk(chunkFrames * channels);
    std::vector<int32_t> stereo;
    for (;;) {
        const sf_count_t got = sf_readf_double(file, chunk.data(), static_cast<sf_count_t>(chunkFrames));
        if (got <= 0) break;
        const size_t frames = static_cast<size_t>(got);
        if (stereo.size() / 2 + frames > maxFrames) return ReadResult::TooLong;
        for (size_t f = 0; f < frames; f++) {
            const double *frame = &chunk[f * channels];
            stereo.push_back(sampleFromUnit(frame[0]));
            stereo.push_back(sampleFromUnit(frame[channels > 1 ? 1 : 0]));
        }
    }
    if (sf_error(file) != SF_ERR_NO_ERROR) return ReadResult::NotSound;

    const unsigned long long rate = static_cast<unsigned long long>(info.samplerate);
    const unsigned long long inFrames = stereo.size() / 2;
    const unsigned long long outFrames = (inFrames * kSoundRate + rate - 1) / rate;
    if (outFrames > maxFrames) return ReadResult::TooLong;
    auto *result = new zaSound;
    if (rate == kSoundRate) {
        result->samples = std::move(stereo);
    } else {
        result->samples.resize(static_cast<size_t>(outFrames) * 2);
        for (unsigned long long i = 0; i < outFrames; i++) {
            const size_t from = static_cast<size_t>(i * rate / kSoundRate) * 2;
            result->samples[i * 2] = stereo[from];
            result->samples[i * 2 + 1] = stereo[from + 1];
        }
    }
    result->sampleCount = static_cast<int>(result->samples.size());
    *sound = result;
    return ReadResult::Sound;
}

// libsndfile's reading from a block of memory.
struct MemoryFile {
    const unsigned char *data;
    sf_count_t size;
    sf_count_t at;
};

SF_VIRTUAL_IO memoryIo() {
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *user) { return static_cast<MemoryFile *>(user)->size; };
    io.seek = [](sf_count_t offset, int whence, void *user) -> sf_count_t {
        auto *m = static_cast<MemoryFile *>(user);
        sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->size : 0;
        if (offset > m->size - base || base + offset < 0) return -1;
        m->at = base + offset;
        return m->at;
    };
    io.read = [](void *out, sf_count_t count, void *user) -> sf_count_t {
        auto *m = static_cast<MemoryFile *>(user);
        const sf_count_t n = std::clamp<sf_count_t>(m->size - m->at, 0, std::max<sf_count_t>(count, 0));
        if (n > 0) std::memcpy(out, m->data + m->at, static_cast<size_t>(n));
        m->at += n;
        return n;
    };
    io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
    io.tell = [](void *user) { return static_cast<MemoryFile *>(user)->at; };
    return io;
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

// The mixer's own output: mixes a buffer every 256 frames of real time,
// catching up after a delay, and writes it to the WAV file when there is one.
void ownOutputLoop(zaSoundMixer *mixer) {
    using clock = std::chrono::steady_clock;
    std::vector<int32_t> buffer(static_cast<size_t>(kSoundBufferFrames) * 2);
    const clock::time_point start = clock::now();
    long long framesDone = 0;
    auto *wav = static_cast<SNDFILE *>(mixer->wavFile);
    while (zaMixSound(mixer, buffer.data(), kSoundBufferFrames) == 0) {
        if (wav) sf_writef_int(wav, buffer.data(), kSoundBufferFrames);
        framesDone += kSoundBufferFrames;
        std::this_thread::sleep_until(start +
                                      std::chrono::nanoseconds(framesDone * 1000000000LL / kSoundRate));
    }
}

// Opens the WAV file named by ORVEX_SOUND_WAV; null (after a warning) when it
// cannot be written.
SNDFILE *openWavOutput(const char *path) {
    SF_INFO info{};
    info.samplerate = kSoundRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    SNDFILE *file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        slMessage(MSG_ALWAYS, "warning: cannot write sound to \"%s\": %s\n", path, sf_strerror(nullptr));
        return nullptr;
    }
    // The header is brought up to date after every write, so the file is
    // whole even when the run ends without freeing the engine.
    sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return file;
}

// Opens and starts the default output device; false when there is none.
bool startDevice(zaSoundMixer *mixer) {
    quietAudioLibraries();
    if (Pa_Initialize() != paNoError) return false;
    PaStream *stream = nullptr;
    if (Pa_OpenDefaultStream(&stream, 0, 2, paInt32, kSoundRate, kSoundBufferFrames, zaPASoundCallback,
                             mixer) == paNoError) {
        if (Pa_IsStreamActive(stream) == 1 || Pa_StartStream(stream) == paNoError) {
            mixer->stream = stream;
            mixer->audioLibraryStarted = true;
            return true;
        }
        Pa_CloseStream(stream);
    }
    Pa_Terminate();
    return false;
}

// Starts the output with the first voice, on the engine's thread and without
// the lock (the output's thread takes it at once).
void startOutput(zaSoundMixer *mixer) {
    if (mixer->outputStarted) return;
    mixer->outputStarted = true;
    const char *wavPath = std::getenv("ORVEX_SOUND_WAV");
    if (wavPath && *wavPath) {
        mixer->wavFile = openWavOutput(wavPath);
    } else if (startDevice(mixer)) {
        return;
    } else {
        slMessage(MSG_LOADING, "no audio output: sounds are mixed without being heard\n");
    }
    mixer->ownOutput = std::thread(ownOutputLoop, mixer);
}

}  // namespace

zaSoundMixer *zaNewSoundMixer() {
    auto *mixer = new zaSoundMixer;
    mixer->playerCapacity = 8;
    mixer->players.resize(static_cast<size_t>(mixer->playerCapacity));
    mixer->sineValues.resize(static_cast<size_t>(mixer->playerCapacity));
    return mixer;
}

void zaFreeSoundMixer(zaSoundMixer *mixer) {
    if (!mixer) return;
    mixer->closing = 1;
    if (mixer->stream) {
        Pa_StopStream(mixer->stream);
        Pa_CloseStream(mixer->stream);
        mixer->stream = nullptr;
    }
    if (mixer->audioLibraryStarted) Pa_Terminate();
    if (mixer->ownOutput.joinable()) mixer->ownOutput.join();
    if (mixer->wavFile) sf_close(static_cast<SNDFILE *>(mixer->wavFile));
    for (zaSoundPlayer &player : mixer->players)
        if (player.isSine) slHandleForget(&player);
    for (zaSound *sound : mixer->heldSounds) zaFreeSound(sound);
    delete mixer;
}

zaSound *zaLoadSound(const char *path) {
    SF_INFO info{};
    SNDFILE *file = sf_open(path, SFM_READ, &info);
    if (!file) return nullptr;
    zaSound *sound = nullptr;
    if (readSound(file, info, kSoundMaxFrames, &sound) == ReadResult::TooLong)
        slMessage(MSG_ALWAYS, "warning: sound file \"%s\" is longer than %zu minutes and was not loaded\n",
                  path, kSoundMaxFrames / kSoundRate / 60);
    sf_close(file);
    return sound;
}

zaSound *zaLoadSoundFromMemory(const void *data, size_t size, size_t maxFrames) {
    MemoryFile memory{static_cast<const unsigned char *>(data), static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io = memoryIo();
    SF_INFO info{};
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &info, &memory);
    if (!file) return nullptr;
    zaSound *sound = nullptr;
    readSound(file, info, maxFrames, &sound);
    sf_close(file);
    return sound;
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
    const size_t samples = static_cast<size_t>(frames) * 2;
    if (mixer->closing) {
        std::fill(output, output + samples, 0);
        return 1;
    }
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
    return 0;
}

int zaPASoundCallback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                      unsigned long, void *mixer) {
    return zaMixSound(static_cast<zaSoundMixer *>(mixer), static_cast<int32_t *>(output), frames)
               ? paComplete
               : paContinue;
}
