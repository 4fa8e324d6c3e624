// The sound mixer of an engine. It keeps a table of voices (players) that an
// audio callback sums into 32-bit stereo samples at 44100 Hz. The table grows
// by doubling from 8 slots; a finished voice's slot is reused by the next
// voice started. Without an audio output stream the mixer still keeps its
// voices, so simulations that play sounds behave the same.
#pragma once

struct zaSound;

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
    zaSoundPlayer *players;
    int playerCount;
    int playerCapacity;
    void *stream;
    int closing;
};

zaSoundMixer *zaNewSoundMixer();
void zaFreeSoundMixer(zaSoundMixer *mixer);
