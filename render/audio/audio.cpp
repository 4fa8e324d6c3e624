// The audio libraries behind zaSoundLibrary (render/sound.h): libsndfile reads
// sound files and writes the ORVEX_SOUND_WAV file, PortAudio plays the
// default output device. Installed by the library's entry function: called by
// the runner after loading the library as a module, or before main runs in a
// program that links it (linked/install.cpp).
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "render/sound.h"
#include "util/error.h"

namespace {

// Messages of the audio libraries are shown only at the most detailed level.
constexpr slMessageLevel kAudioLibraryMessageLevel = MSG_COLLISION;  // the most detailed level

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

// The device stream's callback: zaMixSound with the mixer as user data.
int deviceCallback(const void *, void *output, unsigned long frames, const PaStreamCallbackTimeInfo *,
                   PaStreamCallbackFlags, void *mixer) {
    return zaMixSound(static_cast<zaSoundMixer *>(mixer), static_cast<int32_t *>(output), frames)
               ? paComplete
               : paContinue;
}

class AudioLibraries : public zaSoundLibrary {
public:
    zaSound *load(const char *path) override {
        SF_INFO info{};
        SNDFILE *file = sf_open(path, SFM_READ, &info);
        if (!file) return nullptr;
        zaSound *sound = nullptr;
        if (readSound(file, info, kSoundMaxFrames, &sound) == ReadResult::TooLong)
            slMessage(MSG_ALWAYS,
                      "warning: sound file \"%s\" is longer than %zu minutes and was not loaded\n", path,
                      kSoundMaxFrames / kSoundRate / 60);
        sf_close(file);
        return sound;
    }

    zaSound *loadFromMemory(const void *data, size_t size, size_t maxFrames) override {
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

    void *openWav(const char *path) override {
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

    void writeWav(void *wav, const int32_t *frames, int count) override {
        sf_writef_int(static_cast<SNDFILE *>(wav), frames, count);
    }

    void closeWav(void *wav) override { sf_close(static_cast<SNDFILE *>(wav)); }

    bool startDevice(zaSoundMixer *mixer) override {
        quietAudioLibraries();
        if (Pa_Initialize() != paNoError) return false;
        PaStream *stream = nullptr;
        if (Pa_OpenDefaultStream(&stream, 0, 2, paInt32, kSoundRate, kSoundBufferFrames, deviceCallback,
                                 mixer) == paNoError) {
            if (Pa_IsStreamActive(stream) == 1 || Pa_StartStream(stream) == paNoError) {
                mixer->stream = stream;
                return true;
            }
            Pa_CloseStream(stream);
        }
        Pa_Terminate();
        return false;
    }

    void stopDevice(zaSoundMixer *mixer) override {
        Pa_StopStream(mixer->stream);
        Pa_CloseStream(mixer->stream);
        mixer->stream = nullptr;
        Pa_Terminate();
    }
};

}  // namespace

extern "C" void zaInstallSoundModule() {
    static AudioLibraries libraries;
    zaInstallSoundLibrary(&libraries);
}
