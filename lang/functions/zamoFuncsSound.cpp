/*
 * Unpacks script arguments, hands them to the engine's sound mixer and wraps what comes back in
 * typed handles. A sound travels from loadSoundFile to playSoundFile and freeSoundFile as an
 * SK_SOUND handle, a tone from newSinewave to its three setters as an SK_SINEWAVE handle. The
 * functions return 1 whatever happens, so a sound that could not be loaded reaches the script as a
 * null handle and not as a failed call.
 */
#include "lang/functions/zamoFuncsSound.h"

#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "render/sound.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

namespace {

zaSoundMixer *mixerOf(zaInstance *caller) {
    return zaEngineOf(caller)->soundMixer;
}

int loadSoundFile(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = zaArgumentText(arguments[0]);
    zaRuntime *runtime = zaEngineOf(caller);
    // The path found belongs to this function and is freed once the sound is loaded; on null there
    // is nothing to free.
    char *path = runtime->hooks.findFile(runtime, name, nullptr);
    if (!path) {
        slMessage(MSG_ALWAYS, "warning: cannot locate sound file \"%s\"\n", name);
        *result = zaHandleEval(SK_SOUND, nullptr);
        return 1;
    }
    *result = zaHandleEval(SK_SOUND, zaLoadSound(path));
    slFree(path);
    return 1;
}

int playSoundFile(zaEval *arguments, zaEval *, zaInstance *caller) {
    // The new player is not handed back, so the script cannot change or stop this playing through
    // a handle.
    zaNewPlayer(mixerOf(caller), zaHandleArg<zaSound>(arguments[0]));
    return 1;
}

int freeSoundFile(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaReleaseSound(mixerOf(caller), zaHandleArg<zaSound>(arguments[0]));
    return 1;
}

int newSinewave(zaEval *arguments, zaEval *result, zaInstance *caller) {
    *result = zaHandleEval(SK_SINEWAVE, zaNewSinewave(mixerOf(caller), arguments[0].values.intValue));
    return 1;
}

int setFrequency(zaEval *arguments, zaEval *, zaInstance *caller) {
    // The handle's kind is SK_SINEWAVE, but the object behind it is a zaSoundPlayer.
    zaSetSineFrequency(mixerOf(caller), zaHandleArg<zaSoundPlayer>(arguments[0]),
                       arguments[1].values.intValue);
    return 1;
}

int setVolume(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaSetSineVolume(mixerOf(caller), zaHandleArg<zaSoundPlayer>(arguments[0]),
                    arguments[1].values.doubleValue);
    return 1;
}

int setBalance(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaSetSineBalance(mixerOf(caller), zaHandleArg<zaSoundPlayer>(arguments[0]),
                     arguments[1].values.doubleValue);
    return 1;
}

}  // namespace

void zaInitSoundFuncs(zaNamespace *n) {
    const int sound = zaHandleType(SK_SOUND), sine = zaHandleType(SK_SINEWAVE);
    // The nullable result type is what lets loadSoundFile answer null.
    zaNewZamoCall(n, "loadSoundFile", loadSoundFile, zaNullableHandleType(SK_SOUND), AT_STRING, 0);
    zaNewZamoCall(n, "playSoundFile", playSoundFile, AT_NULL, sound, 0);
    zaNewZamoCall(n, "freeSoundFile", freeSoundFile, AT_NULL, zaNullableHandleType(SK_SOUND), 0);
    zaNewZamoCall(n, "newSinewave", newSinewave, sine, AT_INT, 0);
    zaNewZamoCall(n, "setFrequency", setFrequency, AT_NULL, sine, AT_INT, 0);
    zaNewZamoCall(n, "setVolume", setVolume, AT_NULL, sine, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setBalance", setBalance, AT_NULL, sine, AT_DOUBLE, 0);
}
