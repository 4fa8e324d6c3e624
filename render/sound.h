// The sound mixer of an engine. It keeps a table of voices (players) that a
// mixing callback sums into 32-bit stereo samples at 44100 Hz: sound files,
// converted once at load time to that format, and sine tones.
//
// Output starts with the first voice: the mixer then opens the default
// output device through the audio libraries, whose audio thread calls the
// mixing callback. Without a device (research machines and CI have none) the mixer
// mixes into nothing on a thread of its own, paced at the device rate, so
// voices still start, play and finish as they would with sound; with the
// environment variable ORVEX_SOUND_WAV naming a file, that thread writes what
// it mixes into that WAV file (32-bit stereo, 44100 Hz) instead of using the
// device.
//
// The player table is shared between the engine's thread (which adds voices
// and changes their settings) and the thread that mixes; `lock` guards it.
// Players are kept at stable addresses (the table grows by appending, from 8
// slots doubling), because a script holds a handle to each of its sine tones.
// Sound records are freed only on the engine's thread: a sound released
// while voices still play it is kept until they finish.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr int kSoundRate = 44100;
// Frames per buffer of the output stream and of the mixer's own thread.
constexpr int kSoundBufferFrames = 256;
// The longest sound a file may give: 15 minutes at 44100 Hz, counted both
// before and after the conversion (so memory stays bounded whatever rate or
// length a file claims).
constexpr size_t kSoundMaxFrames = static_cast<size_t>(kSoundRate) * 60 * 15;

// A sound: interleaved left/right 32-bit samples at 44100 Hz.
struct zaSound {
    std::vector<int32_t> samples;
    int sampleCount = 0;
};

struct zaSoundPlayer {
    zaSound *sound;
    int position;
    unsigned char finished;
    unsigned char isSine;
    double step;
    double phase;
    float volume;
    float balance;
};

struct zaSoundMixer {
    std::deque<zaSoundPlayer> players;  // playerCapacity slots; the first playerCount in use
    int playerCount = 0;
    int playerCapacity = 0;
    void *stream = nullptr;  // the device's stream, while the device plays
    std::atomic<int> closing{0};

    std::mutex lock;                    // guards the players and the fields below
    long long voicesPlayed = 0;         // file voices that played to their end
    std::vector<zaSound *> heldSounds;  // released sounds that voices still play
    std::vector<double> sineValues;     // per slot: a tone's sine, taken on the left, used on the right
    // Engine thread only. Set before the first voice, it keeps the mixer from
    // starting an output: the caller then drives zaMixSound itself.
    bool outputStarted = false;
    void *wavFile = nullptr;  // the WAV file written by the own thread
    std::thread ownOutput;    // mixes when no device plays
    // When the own output started and when the mixer was closed (set before
    // `closing`): the own thread mixes every frame due between the two.
    std::chrono::steady_clock::time_point outputStart, closedAt;
};

// The audio libraries (libsndfile reads sound files and writes WAV files,
// PortAudio plays the output device), in a library of their own
// (render/audio) that installs them: linked into a program (the viewer, the
// unit tests) it does so before main runs; the runner loads it as a module
// (liborvex_sound.so) the first time a simulation reads or plays a sound, so
// that runs without sound do not load the audio libraries.
class zaSoundLibrary {
public:
    virtual ~zaSoundLibrary() = default;
    // As zaLoadSound and zaLoadSoundFromMemory below.
    virtual zaSound *load(const char *path) = 0;
    virtual zaSound *loadFromMemory(const void *data, size_t size, size_t maxFrames) = 0;
    // A WAV file of 32-bit stereo at 44100 Hz written at path, its header
    // kept up to date after every write; null after a warning when it cannot
    // be written.
    virtual void *openWav(const char *path) = 0;
    virtual void writeWav(void *wav, const int32_t *frames, int frameCount) = 0;
    virtual void closeWav(void *wav) = 0;
    // Opens and starts the default output device, which then mixes the
    // mixer's voices (zaMixSound) on its own thread, and sets the mixer's
    // stream; false when there is no device.
    virtual bool startDevice(zaSoundMixer *mixer) = 0;
    // Stops and closes the mixer's stream and lets the device go.
    virtual void stopDevice(zaSoundMixer *mixer) = 0;
};
void zaInstallSoundLibrary(zaSoundLibrary *library);
// The audio library's entry function (render/audio), which installs it;
// looked up by this name in the module.
extern "C" void zaInstallSoundModule();
constexpr const char *kSoundModuleEntry = "zaInstallSoundModule";
// Without the audio libraries linked in, the first sound read or played
// loads the audio module from the first of these paths that exists. Without
// one (none exists or it fails to load: one warning says why) no sound file
// can be read and voices are mixed without being heard.
void zaSoundLoadOnDemand(std::vector<std::string> modulePaths);

zaSoundMixer *zaNewSoundMixer();
// Stops the output (the device's stream or the own thread), terminates the
// audio library when the mixer started it and frees the mixer with the
// sounds it still held.
void zaFreeSoundMixer(zaSoundMixer *mixer);

// Reads a sound file (any format libsndfile reads) and converts it to the
// mixer's format; null when the file cannot be opened or read as sound, or is
// longer than kSoundMaxFrames.
zaSound *zaLoadSound(const char *path);
// The same from a file's bytes in memory, with a bound of `maxFrames`.
zaSound *zaLoadSoundFromMemory(const void *data, size_t size, size_t maxFrames = kSoundMaxFrames);
void zaFreeSound(zaSound *sound);
// What the script's free does: the sound goes now when no voice plays it,
// else when its last voice finishes (checked whenever the engine's thread
// next changes the table, and when the mixer is freed). A null mixer (the
// engine is shutting down) frees it at once.
void zaReleaseSound(zaSoundMixer *mixer, zaSound *sound);

// Starts a voice playing `sound` from its start; its slot is the last
// finished one of the table, or a new one.
zaSoundPlayer *zaNewPlayer(zaSoundMixer *mixer, zaSound *sound);
// Starts a sine tone at full volume, balance 0.5 (centred); it never
// finishes.
zaSoundPlayer *zaNewSinewave(zaSoundMixer *mixer, int frequency);
// Settings of a sine tone, taken under the mixer's lock. Balance runs from 0
// (left only) through 0.5 (both channels at full volume) to 1 (right only).
void zaSetSineFrequency(zaSoundMixer *mixer, zaSoundPlayer *sine, int frequency);
void zaSetSineVolume(zaSoundMixer *mixer, zaSoundPlayer *sine, double volume);
void zaSetSineBalance(zaSoundMixer *mixer, zaSoundPlayer *sine, double balance);

// Mixes `frames` stereo frames into `output` (left first) and advances the
// voices. Answers 0, or 1 once the mixer is closing (the output is then
// silence and the stream should end).
int zaMixSound(zaSoundMixer *mixer, int32_t *output, unsigned long frames);
