// The sound internal functions: sound files loaded, played and freed, and
// sine tones started and changed, all through the engine's mixer
// (render/sound.h).
//
// A script holds a loaded sound as a sound pointer and a tone as a sine-wave
// pointer. A file that cannot be found prints a warning and, like one that
// cannot be read as sound, gives a null pointer. Freeing a sound that is
// still playing lets its voices play to the end. A tone plays until the run
// ends; setVolume(tone, 0) silences it.
#pragma once

struct zaNamespace;

// Registers the sound functions, in their fixed order, into
// `internalFunctions`.
void zaInitSoundFuncs(zaNamespace *internalFunctions);
