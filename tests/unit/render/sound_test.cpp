#include "render/sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/render/wav_fixture.h"
#include "util/handle.h"

namespace {

using orvextest::wavBytes;

zaSound *loadBytes(const std::vector<unsigned char> &bytes, size_t maxFrames = kSoundMaxFrames) {
    return zaLoadSoundFromMemory(bytes.data(), bytes.size(), maxFrames);
}

// The 32-bit samples a 16-bit one becomes.
int32_t wide(int16_t s) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(s)) << 16);
}

std::vector<int32_t> samplesOf(const zaSound *sound) {
    return {sound->samples.begin(), sound->samples.end()};
}

TEST(SoundLoad, ConvertsEveryRateAndChannelCountTo44100Stereo) {
    const std::vector<int16_t> a = {1000, -2000, 3000, -4000, 5000, -6000};
    struct Case {
        int channels, rate;
        std::vector<int32_t> expected;
    } cases[] = {
        // Stereo 44100 Hz is kept; mono goes to both channels.
        {2, 44100, {wide(1000), wide(-2000), wide(3000), wide(-4000), wide(5000), wide(-6000)}},
        {1,
         44100,
         {wide(1000), wide(1000), wide(-2000), wide(-2000), wide(3000), wide(3000), wide(-4000), wide(-4000),
          wide(5000), wide(5000), wide(-6000), wide(-6000)}},
        // Stereo frames are repeated whole, so the channels stay apart.
        {2,
         22050,
         {wide(1000), wide(-2000), wide(1000), wide(-2000), wide(3000), wide(-4000), wide(3000), wide(-4000),
          wide(5000), wide(-6000), wide(5000), wide(-6000)}},
        // Of three channels the first two are played.
        {3, 44100, {wide(1000), wide(-2000), wide(-4000), wide(5000)}},
        // Above 44100 Hz frames are dropped: 88200 Hz keeps every other one.
        {1, 88200, {wide(1000), wide(1000), wide(3000), wide(3000), wide(5000), wide(5000)}},
    };
    for (const Case &c : cases) {
        zaSound *sound = loadBytes(wavBytes(c.channels, c.rate, a));
        ASSERT_NE(sound, nullptr) << c.channels << " " << c.rate;
        EXPECT_EQ(samplesOf(sound), c.expected) << c.channels << " " << c.rate;
        EXPECT_EQ(sound->sampleCount, static_cast<int>(c.expected.size()));
        zaFreeSound(sound);
    }
}

TEST(SoundLoad, RatesBelow44100RepeatFramesAndKeepTheSpeed) {
    // Mono 11025 Hz: every sample eight times in the interleaved output.
    zaSound *sound = loadBytes(wavBytes(1, 11025, {7, -9}));
    ASSERT_NE(sound, nullptr);
    std::vector<int32_t> expected(8, wide(7));
    expected.resize(16, wide(-9));
    EXPECT_EQ(samplesOf(sound), expected);
    zaFreeSound(sound);

    // 8000 Hz is no power-of-two divisor: 1 s of it still lasts 1 s, and
    // output frame i plays input frame floor(i * 8000 / 44100).
    std::vector<int16_t> second(8000);
    for (size_t i = 0; i < second.size(); i++) second[i] = static_cast<int16_t>(i % 1000);
    sound = loadBytes(wavBytes(1, 8000, second));
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->sampleCount, 2 * 44100);
    for (int frame : {0, 5, 6, 1234, 44099})
        EXPECT_EQ(sound->samples[static_cast<size_t>(frame) * 2],
                  wide(second[static_cast<size_t>(frame) * 8000 / 44100]))
            << frame;
    zaFreeSound(sound);
}

TEST(SoundLoad, WhatIsNotSoundGivesNull) {
    const std::vector<unsigned char> wav = wavBytes(1, 22050, std::vector<int16_t>(100, 1200));
    const std::string text = "Controller Not. NULL : Not { }\n";
    const std::vector<unsigned char> headerCut(wav.begin(), wav.begin() + 30);
    EXPECT_EQ(zaLoadSoundFromMemory(text.data(), text.size()), nullptr);
    EXPECT_EQ(zaLoadSoundFromMemory(wav.data(), 0), nullptr);
    EXPECT_EQ(loadBytes(headerCut), nullptr);
    // More frames than the bound allows, before or after the conversion.
    EXPECT_EQ(loadBytes(wav, 99), nullptr);
    EXPECT_EQ(loadBytes(wav, 199), nullptr);
    zaSound *fits = loadBytes(wav, 200);
    ASSERT_NE(fits, nullptr);
    zaFreeSound(fits);

    // A file cut inside its samples plays the frames it still has.
    const std::vector<unsigned char> dataCut(wav.begin(), wav.begin() + 44 + 2 * 60);
    zaSound *sound = loadBytes(dataCut);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->sampleCount, 60 * 4);
    EXPECT_EQ(sound->samples.back(), wide(1200));
    zaFreeSound(sound);
}

TEST(SoundLoad, ReadsFilesAndFloatSamples) {
    char path[] = "/tmp/orvex_sound_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::vector<unsigned char> wav = wavBytes(2, 44100, {100, -100});
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(wav.data()), static_cast<std::streamsize>(wav.size()));
    zaSound *sound = zaLoadSound(path);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(samplesOf(sound), (std::vector<int32_t>{wide(100), wide(-100)}));
    zaFreeSound(sound);
    unlink(path);
    EXPECT_EQ(zaLoadSound(path), nullptr);

    // IEEE float samples are scaled to the full 32-bit range and clipped.
    std::vector<unsigned char> f = wavBytes(1, 44100, {});
    f[20] = 3;   // format: IEEE float
    f[34] = 32;  // bits per sample
    f[32] = 4;   // block align
    const float values[] = {0.5f, -0.25f, 2.0f};
    const uint32_t bytes = sizeof values;
    std::memcpy(&f[40], &bytes, 4);
    f.insert(f.end(), reinterpret_cast<const unsigned char *>(values),
             reinterpret_cast<const unsigned char *>(values) + bytes);
    sound = loadBytes(f);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(sound->sampleCount, 6);
    EXPECT_EQ(sound->samples[0], 1 << 30);
    EXPECT_EQ(sound->samples[2], -(1 << 29));
    EXPECT_EQ(sound->samples[4], 2147483647);
    zaFreeSound(sound);
}

// A mixer whose output the test drives by calling zaMixSound itself.
struct MixerTest : testing::Test {
    zaSoundMixer *mixer = zaNewSoundMixer();
    MixerTest() { mixer->outputStarted = true; }
    ~MixerTest() override { zaFreeSoundMixer(mixer); }

    std::vector<int32_t> mix(unsigned long frames) {
        std::vector<int32_t> out(frames * 2, 12345);
        EXPECT_EQ(zaMixSound(mixer, out.data(), frames), 0);
        return out;
    }
    static zaSound *soundOf(std::vector<int32_t> samples) {
        auto *sound = new zaSound;
        sound->samples = std::move(samples);
        sound->sampleCount = static_cast<int>(sound->samples.size());
        return sound;
    }
};

TEST_F(MixerTest, FileVoicesPlayTheirSamplesScaledByThePlayerCount) {
    EXPECT_EQ(mix(2), std::vector<int32_t>(4, 0));  // no voices: silence
    zaSound *sound = soundOf({1000, -1000, 2001, -2001});
    zaNewPlayer(mixer, sound);
    EXPECT_EQ(mix(3), (std::vector<int32_t>{1000, -1000, 2001, -2001, 0, 0}));
    EXPECT_EQ(mixer->playerCount, 0);  // the finished voice left the table

    // The same sound twice at once: two voices at half scale each.
    zaNewPlayer(mixer, sound);
    zaNewPlayer(mixer, sound);
    EXPECT_EQ(mix(2), (std::vector<int32_t>{1000, -1000, 2000, -2000}));
    EXPECT_EQ(mixer->voicesPlayed, 3);

    // A finished voice's slot is taken by the next sound started.
    zaSoundPlayer *sine = zaNewSinewave(mixer, 0);
    zaSoundPlayer *first = zaNewPlayer(mixer, sound);
    mix(2);
    EXPECT_EQ(mixer->playerCount, 2);
    EXPECT_TRUE(first->finished);
    EXPECT_EQ(zaNewPlayer(mixer, sound), first);
    EXPECT_EQ(mixer->playerCount, 2);
    EXPECT_EQ(sine->isSine, 1);
    zaFreeSound(sound);
}

TEST_F(MixerTest, TableGrowsWithoutMovingPlayers) {
    std::vector<zaSoundPlayer *> sines;
    for (int i = 0; i < 20; i++) sines.push_back(zaNewSinewave(mixer, 100 + i));
    EXPECT_EQ(mixer->playerCapacity, 32);
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(&mixer->players[static_cast<size_t>(i)], sines[static_cast<size_t>(i)]);
        EXPECT_NEAR(sines[static_cast<size_t>(i)]->step, (100 + i) * 2 * std::numbers::pi / 44100, 1e-9);
    }
}

TEST_F(MixerTest, SineToneWithVolumeAndBalance) {
    zaSoundPlayer *sine = zaNewSinewave(mixer, 441);  // 100 frames a period
    std::vector<int32_t> out = mix(100);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_NEAR(out[50], 2147483647 * std::sin(25 * 2 * std::numbers::pi / 100), 2);  // frame 25: the peak
    EXPECT_EQ(out[50], out[51]);

    struct Case {
        double volume, balance, left, right;
    } cases[] = {
        {1.0, 0.5, 1.0, 1.0},  {0.5, 0.5, 0.5, 0.5}, {0.5, 0.25, 0.5, 0.25}, {1.0, 0.0, 1.0, 0.0},
        {1.0, 0.75, 0.5, 1.0}, {1.0, 1.0, 0.0, 1.0}, {4.0, 0.5, 1.0, 1.0},  // clipped, not wrapped
    };
    for (const Case &c : cases) {
        zaSetSineVolume(mixer, sine, c.volume);
        zaSetSineBalance(mixer, sine, c.balance);
        out = mix(100);
        int32_t left = 0, right = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            left = std::max(left, out[i]);
            right = std::max(right, out[i + 1]);
        }
        EXPECT_NEAR(left / 2147483647.0, c.left, 1e-3) << c.volume << " " << c.balance;
        EXPECT_NEAR(right / 2147483647.0, c.right, 1e-3) << c.volume << " " << c.balance;
    }
    // A new frequency keeps the phase running from where it is.
    zaSetSineVolume(mixer, sine, 1.0);
    zaSetSineBalance(mixer, sine, 0.5);
    zaSetSineFrequency(mixer, sine, 882);
    out = mix(25);
    EXPECT_NEAR(out[24], 2147483647 * std::sin(12 * 2 * std::numbers::pi / 50), 2);
}

TEST_F(MixerTest, ReleasedSoundStaysUntilItsVoicesFinish) {
    zaSound *sound = soundOf({5, 5, 6, 6});
    const uint32_t handle = slHandleOf(SK_SOUND, sound);
    zaNewPlayer(mixer, sound);
    mix(1);
    zaReleaseSound(mixer, sound);
    EXPECT_EQ(slHandleGet<zaSound>(handle, SK_SOUND), nullptr);  // the script's handle is gone at once
    ASSERT_EQ(mixer->heldSounds.size(), 1u);
    EXPECT_EQ(mix(2), (std::vector<int32_t>{6, 6, 0, 0}));
    zaNewSinewave(mixer, 100);  // the engine's thread frees what no voice plays any more
    EXPECT_TRUE(mixer->heldSounds.empty());

    // Held at the end, the mixer frees it.
    zaSound *other = soundOf({1, 1});
    zaNewPlayer(mixer, other);
    zaReleaseSound(mixer, other);
    EXPECT_EQ(mixer->heldSounds.size(), 1u);
}

TEST_F(MixerTest, ClosingEndsTheStreamWithSilence) {
    zaNewSinewave(mixer, 440);
    mix(10);
    mixer->closing = 1;
    std::vector<int32_t> out(20, 7);
    EXPECT_EQ(zaMixSound(mixer, out.data(), 10), 1);
    EXPECT_EQ(out, std::vector<int32_t>(20, 0));
}

// The audio side mixes on a thread of its own while the engine's side starts
// voices and tones, changes them and frees sounds: every voice started plays
// to its end (no voice lost or cut short) and nothing is read after it is
// freed (the sanitizer builds check that).
TEST_F(MixerTest, MixingThreadAgainstStartingAndStopping) {
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<int32_t> out(512);
        while (!stop) zaMixSound(mixer, out.data(), 256);
    });
    constexpr int kRounds = 400;
    long long started = 0;
    std::vector<zaSoundPlayer *> sines;
    for (int round = 0; round < kRounds; round++) {
        zaSound *sound = soundOf(std::vector<int32_t>(static_cast<size_t>(2 * (1 + round % 300)), round));
        for (int voice = 0; voice < 1 + round % 4; voice++, started++) zaNewPlayer(mixer, sound);
        zaReleaseSound(mixer, sound);
        if (round % 40 == 0) sines.push_back(zaNewSinewave(mixer, 200 + round));
        for (zaSoundPlayer *sine : sines) zaSetSineVolume(mixer, sine, (round % 10) / 10.0);
        if (round % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mixer->lock);
            if (mixer->voicesPlayed == started) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "voices still playing";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
    audio.join();
    EXPECT_EQ(mixer->voicesPlayed, started);
}

// Without a sound device (these machines have none) the mixer's own thread
// mixes at the device rate: a voice started still plays to its end.
TEST(SoundOutput, VoicesFinishWithoutADevice) {
    unsetenv("ORVEX_SOUND_WAV");
    zaSoundMixer *mixer = zaNewSoundMixer();
    auto *sound = new zaSound;
    sound->samples.assign(2 * 4410, 77);  // 0.1 s
    sound->sampleCount = static_cast<int>(sound->samples.size());
    const auto begin = std::chrono::steady_clock::now();
    zaNewPlayer(mixer, sound);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mixer->lock);
            if (mixer->voicesPlayed == 1) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Paced in real time, not as fast as it can.
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(80));
    zaFreeSoundMixer(mixer);
    zaFreeSound(sound);
}

// The own thread writes every frame due from the start of the output to the
// close, however late it ran: held off for 200 ms (here by the lock it mixes
// under, on a busy machine by the scheduler), it still writes those 200 ms
// once it runs, and no more than the time that passed.
TEST(SoundOutput, OwnOutputWritesEveryFrameDueBeforeTheClose) {
    char path[] = "/tmp/orvex_sound_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("ORVEX_SOUND_WAV", path, 1);
    zaSoundMixer *mixer = zaNewSoundMixer();
    const auto begin = std::chrono::steady_clock::now();
    zaNewSinewave(mixer, 440);  // starts the output
    {
        std::lock_guard<std::mutex> hold(mixer->lock);  // the thread waits here to mix
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    zaFreeSoundMixer(mixer);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    unsetenv("ORVEX_SOUND_WAV");
    zaSound *written = zaLoadSound(path);
    unlink(path);
    ASSERT_NE(written, nullptr);
    const int frames = written->sampleCount / 2;
    EXPECT_GE(frames, kSoundRate / 5);
    EXPECT_LE(frames, seconds * kSoundRate + kSoundBufferFrames);
    zaFreeSound(written);
}

}  // namespace
