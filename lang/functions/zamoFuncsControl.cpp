/*
 * Gives language code control over the run and its host: stopping, pausing and sleeping, events,
 * shell commands, fog and camera switches, host callbacks and XML archives. The functions receive
 * arguments that zaEvalCallFunc has already converted to the types declared in zaInitControlFuncs,
 * so they read the matching union member without checking. They reach shared state through the
 * engine of the calling instance. A status of 1 lets the calling code go on, while a negative one
 * fails the call; an absent world, camera or host callback is passed over and still answers 1.
 */
#include "lang/functions/zamoFuncsControl.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "lang/archive/xml.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/object.h"
#include "lang/runtime.h"
#include "render/camera.h"
#include "sim/world.h"
#include "util/color.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// The audio-analysis block a host front end may supply: two channels of 512
// waveform bytes from byte 1, two channels of 512 spectrum bytes from 1026.
constexpr int kAudioChannels = 2;
constexpr int kAudioValues = 512;
// The second channel starts at 1 + 512 = 513 and ends at byte 1024, so bytes 0 and 1025 are never
// read here.
constexpr int kWaveformStart = 1;
// The last spectrum byte is 1026 + 512 + 511 = 2049, so a block supplied by the host must hold at
// least 2050 bytes.
constexpr int kSpectrumStart = 1026;

constexpr size_t kReadBlock = 1024;

// Gives `result` an owned copy of `text` (an empty text for null).
int answerString(zaEval *result, const char *text) {
    // The text is copied, so callers may pass a buffer that dies on return, as zaSystem does. The
    // answer is always 1, which lets them return this call directly as their status.
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = slStrdup(text ? text : "");
    return 1;
}

// One byte of the audio-analysis block, 0 when there is none or the request
// is out of range.
int audioByte(zaRuntime *engine, int start, int channel, int index) {
    if (!engine || !engine->iTunesData) return 0;
    // iTunesData points at a pointer to the block, and that pointer is read afresh on each call,
    // so both levels are checked for null. As an example, spectrum channel 1, index 10 is byte
    // 1026 + 512 + 10 = 1548.
    const unsigned char *block = *static_cast<unsigned char *const *>(engine->iTunesData);
    if (!block || channel < 0 || channel >= kAudioChannels || index < 0 || index >= kAudioValues) return 0;
    return block[start + channel * kAudioValues + index];
}

}  // namespace

// Collects the command's standard output and blocks until the command ends, because pclose waits
// for it. False means only that the pipe could not be opened: the exit status is dropped, so a
// command that the shell cannot find still gives true, usually with empty output.
bool zaRunShellCommand(const char *command, std::string &output) {
    output.clear();
    FILE *pipe = popen(command, "r");
    if (!pipe) return false;
    char block[kReadBlock];
    for (;;) {
        size_t count = fread(block, 1, sizeof block, pipe);
        // The bytes are kept before the reason for a short read is examined, so whatever arrived
        // ahead of an interrupt is not lost.
        output.append(block, count);
        if (count < sizeof block) {
            // A short read means the end of the output, an error or an interrupt, and only the
            // interrupt is retried. The stream's error flag stays set until clearerr; without it,
            // the later end of output could pass for another interrupt while errno still held
            // EINTR, and the loop would not finish.
            if (ferror(pipe) && errno == EINTR) {
                clearerr(pipe);
                continue;
            }
            break;
        }
    }
    pclose(pipe);
    return true;
}

// Only raises a flag on the engine. The status is 1, so the calling method carries on past this
// call.
int zaEndSimulation(zaEval *, zaEval *, zaInstance *caller) {
    zaEngineOf(caller)->simulationWillStop = 1;
    return 1;
}

// The flag belongs to the engine, not to the caller, and calls do not nest: a single disable
// undoes any number of enables.
int zaEnableFreedInstanceProtection(zaEval *, zaEval *, zaInstance *caller) {
    zaEngineOf(caller)->freedInstanceProtection = 1;
    return 1;
}

int zaDisableFreedInstanceProtection(zaEval *, zaEval *, zaInstance *caller) {
    zaEngineOf(caller)->freedInstanceProtection = 0;
    return 1;
}

int zaStacktrace(zaEval *, zaEval *, zaInstance *caller) {
    zaStackTrace(zaEngineOf(caller));
    return 1;
}

int zaMemoryReport(zaEval *, zaEval *, zaInstance *) {
    slMemoryReport();
    return 1;
}

int zaSystem(zaEval *arguments, zaEval *result, zaInstance *) {
    const char *command = zaArgumentText(arguments[0]);
    std::string output;
    if (!zaRunShellCommand(command, output)) {
        slMessage(MSG_ALWAYS, "system call \"%s\" failed\n", command);
        return -1;
    }
    // The text ends at the first NUL the command wrote, as any language text does.
    return answerString(result, output.c_str());
}

int zaSleep(zaEval *arguments, zaEval *, zaInstance *) {
    // Whole microseconds, truncated. A negative or not-a-number duration
    // sleeps not at all rather than wrapping into an endless wait; one too
    // long for the clock sleeps as long as it can count.
    constexpr double kMicrosecondsPerSecond = 1000000.0;
    constexpr double kLongestSleep = 1e15;  // seconds, well inside time_t
    double microseconds = std::trunc(arguments[0].values.doubleValue * kMicrosecondsPerSecond);
    // Written as a negated test so that a not-a-number value, for which every comparison is false,
    // also returns here. A duration under one microsecond was truncated to 0 and returns too.
    if (!(microseconds > 0)) return 1;
    double seconds = std::min(std::floor(microseconds / kMicrosecondsPerSecond), kLongestSleep);
    // When the cap applies, the microseconds are recomputed from it so that the subtraction below
    // leaves 0. Otherwise the excess over the cap, infinite for an infinite argument, would land
    // in tv_nsec.
    if (seconds == kLongestSleep) microseconds = seconds * kMicrosecondsPerSecond;
    struct timespec wait;
    wait.tv_sec = static_cast<time_t>(seconds);
    // For 1.5 seconds, microseconds is 1500000 and seconds is 1, which leaves 500000 microseconds,
    // or 500000000 nanoseconds. nanosleep rejects a tv_nsec outside 0 to 999999999.
    wait.tv_nsec = static_cast<long>((microseconds - seconds * kMicrosecondsPerSecond) * 1000.0);
    // An interrupt wakes the sleep early; it sleeps on unless the run is
    // being stopped (a second interrupt): then it fails without a message,
    // as stopped code does, and the evaluation unwinds.
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
        // nanosleep has stored the time still left in wait, so another round sleeps only the
        // remainder and not the full duration again.
        if (zaStopRequested()) return -2;
    }
    return 1;
}

// The pause is left entirely to the host's callback; without one the call does nothing and still
// succeeds.
int zaPauseSimulation(zaEval *, zaEval *, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    if (engine->pauseCallback) engine->pauseCallback(engine->interfaceData);
    return 1;
}

int zaNewInstanceForClassString(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    const char *name = zaArgumentText(arguments[0]);
    zaObject *object = zaFindObject(engine->objects, name);
    if (!object) {
        zaEvalError(engine, ERR_SIMULATION, "Unknown class '%s'.", name);
        return -1;
    }
    zaInstance *instance = zaNewInstance(object);
    // A failed init has reported its own error.
    if (!instance) return -1;
    result->type = AT_INSTANCE;
    result->values.instanceValue = instance;
    return 1;
}

int zaRemoveFromEngine(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *instance = zaBaseInstance(arguments[0].values.instanceValue);
    // A null instance is not an error: there is nothing to remove, and the calling code goes on.
    if (!instance) return 1;
    zaRuntime *engine = zaEngineOf(caller);
    engine->hooks.removeInstance(engine, instance);
    return 1;
}

int zaAddEvent(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    const char *methodName = zaArgumentText(arguments[0]);
    double time = arguments[1].values.doubleValue;
    double now = engine->world ? engine->world->age : 0.0;
    // The time is an absolute world age, not a delay: at age 10, an event for 10 is refused and
    // one for 10.5 is accepted. The negated test also refuses not-a-number. A refusal only warns
    // and answers 1, so the simulation continues.
    if (!(time > now)) {
        slMessage(MSG_ALWAYS, "warning: attempt to add event to the past\n");
        return 1;
    }
    // This hook answers 0 for success, unlike the language functions here, which answer 1.
    if (engine->hooks.addEvent(engine, zaBaseInstance(caller), methodName, time) != 0) {
        slMessage(MSG_ALWAYS, "unable to add new event to engine: oxNewEvent() failed\n");
        return -1;
    }
    return 1;
}

// The fog settings are written to the world, while the switch that draws fog is on the camera
// (setDrawFog), so each can be changed without the other.
int zaSetFogColor(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = zaEngineOf(caller)->world;
    if (world) world->fogColor = arguments[0].values.vectorValue;
    return 1;
}

int zaSetFogIntensity(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = zaEngineOf(caller)->world;
    if (world) world->fogIntensity = arguments[0].values.doubleValue;
    return 1;
}

int zaSetFogDistances(zaEval *arguments, zaEval *, zaInstance *caller) {
    slWorld *world = zaEngineOf(caller)->world;
    if (world) {
        world->fogStart = arguments[0].values.doubleValue;
        world->fogEnd = arguments[1].values.doubleValue;
    }
    return 1;
}

namespace {

// The camera's drawing switches: the low byte of the argument goes to the
// switch; most also mark the camera's compiled drawing for a rebuild. An
// engine without a camera ignores them.
template <unsigned char slCamera::*Switch, bool Rebuild>
int setCameraSwitch(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = zaEngineOf(caller)->camera) {
        // Worked values: 1 stores 1 and -1 stores 255, but 256 stores 0, because only the low
        // eight bits are kept.
        camera->*Switch = static_cast<unsigned char>(arguments[0].values.intValue & 0xff);
        if (Rebuild) camera->recompile = 1;
    }
    return 1;
}

// Unlike the blur factor below, the scroll values do not mark the camera for a rebuild.
int setBackgroundScroll(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = zaEngineOf(caller)->camera) {
        camera->backgroundScrollX = arguments[0].values.doubleValue;
        camera->backgroundScrollY = arguments[1].values.doubleValue;
    }
    return 1;
}

int setZClip(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = zaEngineOf(caller)->camera) {
        // The magnitude, kept as an int: the most negative int has none.
        const long long clip = arguments[0].values.intValue;
        // Negating as long long turns -2147483648 into 2147483648 without overflow, and min brings
        // that down to 2147483647 so that the cast back to int fits. An argument of -50 simply
        // gives 50.
        camera->zClip = static_cast<int>(std::min(clip < 0 ? -clip : clip, 2147483647LL));
    }
    return 1;
}

int setBlurFactor(zaEval *arguments, zaEval *, zaInstance *caller) {
    if (slCamera *camera = zaEngineOf(caller)->camera) {
        camera->blurFactor = arguments[0].values.doubleValue;
        camera->recompile = 1;
    }
    return 1;
}

}  // namespace

int zaGetInterfaceVersion(zaEval *, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    // With no callback the version is null, which answerString turns into an empty text. Otherwise
    // the host's text is copied and stays the host's own.
    const char *version = engine->versionCallback ? engine->versionCallback(engine->interfaceData) : nullptr;
    return answerString(result, version);
}

// Without a callback the answer is 0, which language code cannot tell from a host that answered 0.
// The four texts come from argument records that zaEvalCallFunc releases after the call, so a host
// that needs them later must copy them.
int zaDialogBox(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    int answer = 0;
    if (engine->dialogCallback) {
        answer = engine->dialogCallback(engine->interfaceData, zaArgumentText(arguments[0]),
                                        zaArgumentText(arguments[1]), zaArgumentText(arguments[2]),
                                        zaArgumentText(arguments[3]));
    }
    *result = zaIntEval(answer);
    return 1;
}

int zaPlaySound(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    if (engine->soundCallback) engine->soundCallback(engine->interfaceData, arguments[0].values.intValue);
    return 1;
}

int zaGetArgv(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    int index = arguments[0].values.intValue;
    // Valid indexes run from 0 to argc - 1, so with argc 3 an index of 3 is an error that fails
    // the call.
    if (index < 0 || index >= engine->argc || !engine->argv) {
        zaEvalError(engine, ERR_SIMULATION, "Attempt to get out of range argument.");
        return -1;
    }
    return answerString(result, engine->argv[index]);
}

int zaGetArgc(zaEval *, zaEval *result, zaInstance *caller) {
    *result = zaIntEval(zaEngineOf(caller)->argc);
    return 1;
}

// The first argument is the channel and the second the index, so (1, 5) reads byte 1 + 512 + 5 =
// 518. Out-of-range values answer 0, where zaGetArgv would raise an error.
int zaGetWaveformData(zaEval *arguments, zaEval *result, zaInstance *caller) {
    *result = zaIntEval(audioByte(zaEngineOf(caller), kWaveformStart, arguments[0].values.intValue,
                                  arguments[1].values.intValue));
    return 1;
}

int zaGetSpectrumData(zaEval *arguments, zaEval *result, zaInstance *caller) {
    *result = zaIntEval(audioByte(zaEngineOf(caller), kSpectrumStart, arguments[0].values.intValue,
                                  arguments[1].values.intValue));
    return 1;
}

int zaSetInterfaceString(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    int answer = 0;
    // Unlike the other host callbacks used here, this one is not handed interfaceData.
    if (engine->interfaceStringCallback)
        answer = engine->interfaceStringCallback(zaArgumentText(arguments[0]), arguments[1].values.intValue);
    *result = zaIntEval(answer);
    return 1;
}

int zaUniqueColorFunc(zaEval *arguments, zaEval *result, zaInstance *) {
    slVector color;
    zaUniqueColor(&color, arguments[0].values.intValue);
    *result = zaVectorEval(color);
    return 1;
}

int zaRGBtoHSVFunc(zaEval *arguments, zaEval *result, zaInstance *) {
    // The result goes to a separate vector, so the conversion never reads and writes the same one.
    slVector hsv;
    zaRGBtoHSV(&arguments[0].values.vectorValue, &hsv);
    *result = zaVectorEval(hsv);
    return 1;
}

int zaHSVtoRGBFunc(zaEval *arguments, zaEval *result, zaInstance *) {
    slVector rgb;
    zaHSVtoRGB(&arguments[0].values.vectorValue, &rgb);
    *result = zaVectorEval(rgb);
    return 1;
}

int zaObjectAllocationReportFunc(zaEval *, zaEval *, zaInstance *caller) {
    oxObjectAllocationReport(zaEngineOf(caller));
    return 1;
}

// The name joined to the engine's output path, or the name alone when there
// is none.
std::string zaOutputFile(zaRuntime *engine, const char *name) {
    if (!engine->outputPath) return name;
    // An output path of "runs" and the name "a.xml" give "runs/a.xml". The name is appended as it
    // stands, even when it begins with a slash.
    return std::string(engine->outputPath) + "/" + name;
}

// The writer's own answer is passed to the language code as an int, and the status is 1 whatever
// it was, so the script must look at the value to notice a failed write.
int zaWriteXMLEngine(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    std::string path = zaOutputFile(engine, zaArgumentText(arguments[0]));
    *result = zaIntEval(zaXMLWriteSimulationToFile(path.c_str(), engine));
    return 1;
}

int zaArchiveXMLObject(zaEval *arguments, zaEval *, zaInstance *caller) {
    zaInstance *instance = zaBaseInstance(arguments[0].values.instanceValue);
    std::string path = zaOutputFile(zaEngineOf(caller), zaArgumentText(arguments[1]));
    // A null instance writes no file and still succeeds. The file goes below the output path,
    // whereas zaDearchiveXMLObject locates its file through the findFile hook.
    if (instance) zaXMLWriteObjectToFile(instance, path.c_str(), 0);
    return 1;
}

int zaDearchiveXMLObject(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *engine = zaEngineOf(caller);
    const char *name = zaArgumentText(arguments[0]);
    // The result is made a null instance before anything can go wrong, so a file that cannot be
    // found gives the script a null to test rather than a failed call.
    result->type = AT_INSTANCE;
    result->borrowed = 0;
    result->values.instanceValue = nullptr;
    char *path = engine->hooks.findFile(engine, name, nullptr);
    if (!path) {
        slMessage(MSG_ALWAYS, "Cannot locate file \"%s\" for object dearchive\n", name);
        return 1;
    }
    result->values.instanceValue = zaXMLDearchiveObjectFromFile(engine, path);
    // The path returned by findFile belongs to this function and is freed once the object has been
    // read.
    slFree(path);
    return 1;
}

// Each row gives the language name, the function, the return type and then the argument types,
// ended by 0. The types must agree with the union members the function reads, because
// zaEvalCallFunc converts to them beforehand and the functions do not check again. The status of
// each registration is ignored, so a name already taken is reported and skipped while the others
// are still registered.
void zaInitControlFuncs(zaNamespace *n) {
    zaNewZamoCall(n, "endSimulation", zaEndSimulation, AT_NULL, 0);
    zaNewZamoCall(n, "enableFreedInstanceProtection", zaEnableFreedInstanceProtection, AT_NULL, 0);
    zaNewZamoCall(n, "disableFreedInstanceProtection", zaDisableFreedInstanceProtection, AT_NULL, 0);
    zaNewZamoCall(n, "writeXMLEngine", zaWriteXMLEngine, AT_INT, AT_STRING, 0);
    zaNewZamoCall(n, "archiveXMLObject", zaArchiveXMLObject, AT_NULL, AT_INSTANCE, AT_STRING, 0);
    zaNewZamoCall(n, "dearchiveXMLObject", zaDearchiveXMLObject, AT_INSTANCE, AT_STRING, 0);
    zaNewZamoCall(n, "stacktrace", zaStacktrace, AT_NULL, 0);
    zaNewZamoCall(n, "memoryReport", zaMemoryReport, AT_NULL, 0);
    zaNewZamoCall(n, "system", zaSystem, AT_STRING, AT_STRING, 0);
    zaNewZamoCall(n, "sleep", zaSleep, AT_NULL, AT_DOUBLE, 0);
    zaNewZamoCall(n, "pauseSimulation", zaPauseSimulation, AT_NULL, 0);
    zaNewZamoCall(n, "newInstanceForClassString", zaNewInstanceForClassString, AT_INSTANCE, AT_STRING, 0);
    zaNewZamoCall(n, "type", zaObjectName, AT_STRING, AT_INSTANCE, 0);
    zaNewZamoCall(n, "removeFromEngine", zaRemoveFromEngine, AT_NULL, AT_INSTANCE, 0);
    zaNewZamoCall(n, "addEvent", zaAddEvent, AT_NULL, AT_STRING, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setFogColor", zaSetFogColor, AT_NULL, AT_VECTOR, 0);
    zaNewZamoCall(n, "setFogIntensity", zaSetFogIntensity, AT_NULL, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setFogDistances", zaSetFogDistances, AT_NULL, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setDrawFog", setCameraSwitch<&slCamera::drawFog, true>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setDrawLights", setCameraSwitch<&slCamera::drawLights, true>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setDrawSmooth", setCameraSwitch<&slCamera::drawSmooth, true>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setDrawShadow", setCameraSwitch<&slCamera::drawShadow, true>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setDrawShadowVolumes", setCameraSwitch<&slCamera::drawShadowVolumes, true>, AT_NULL,
                  AT_INT, 0);
    zaNewZamoCall(n, "setDrawOutline", setCameraSwitch<&slCamera::drawOutline, true>, AT_NULL, AT_INT, 0);
    // The only switch registered without a rebuild: changing it leaves the camera's recompile mark
    // as it was.
    zaNewZamoCall(n, "setDrawText", setCameraSwitch<&slCamera::drawText, false>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setDrawReflection", setCameraSwitch<&slCamera::drawReflection, true>, AT_NULL, AT_INT,
                  0);
    zaNewZamoCall(n, "setBackgroundScroll", setBackgroundScroll, AT_NULL, AT_DOUBLE, AT_DOUBLE, 0);
    zaNewZamoCall(n, "setZClip", setZClip, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "getInterfaceVersion", zaGetInterfaceVersion, AT_STRING, 0);
    zaNewZamoCall(n, "dialogBox", zaDialogBox, AT_INT, AT_STRING, AT_STRING, AT_STRING, AT_STRING, 0);
    zaNewZamoCall(n, "playSound", zaPlaySound, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "getArgv", zaGetArgv, AT_STRING, AT_INT, 0);
    zaNewZamoCall(n, "getArgc", zaGetArgc, AT_INT, 0);
    zaNewZamoCall(n, "getWaveformData", zaGetWaveformData, AT_INT, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "getSpectrumData", zaGetSpectrumData, AT_INT, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "setInterfaceString", zaSetInterfaceString, AT_INT, AT_STRING, AT_INT, 0);
    zaNewZamoCall(n, "uniqueColor", zaUniqueColorFunc, AT_VECTOR, AT_INT, 0);
    zaNewZamoCall(n, "RGBtoHSV", zaRGBtoHSVFunc, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "HSVtoRGB", zaHSVtoRGBFunc, AT_VECTOR, AT_VECTOR, 0);
    zaNewZamoCall(n, "setBlur", setCameraSwitch<&slCamera::blur, true>, AT_NULL, AT_INT, 0);
    zaNewZamoCall(n, "setBlurFactor", setBlurFactor, AT_NULL, AT_DOUBLE, 0);
    zaNewZamoCall(n, "objectAllocationReport", zaObjectAllocationReportFunc, AT_NULL, 0);
}
