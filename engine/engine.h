// The engine: the one record that holds a running simulation. It is built on
// the language's runtime record (lang/runtime.h), which holds the world, the
// camera, the namespaces of classes, internal functions and defines, the call
// stack, the first recorded error, the search path and the front end's
// callbacks; the engine adds the instance table, the pending events, the
// parse tracks, the plugins and the wall-clock timer, and fills the runtime's
// hooks with its own services.
//
// The instance table is one array of entries: an instance with its iterate
// and post-iterate methods and the levels they run on, looked up once when
// the instance is added, so an iteration makes no name lookups. Each instance
// knows its own index (zaInstance::engineSlot), so adding and removing cost
// the same at any population: a removal leaves a hole that walks skip, and
// the holes are squeezed out, order kept, once they make up half the table
// and no iteration pass is walking it. Pending events are kept in firing order
// (engine/events.h), so only the first needs checking per iteration. The record is allocated
// zero-filled; only the fields that do not start at zero are set at creation.
#pragma once

#include <string>
#include <vector>

#include <pthread.h>
#include <sys/time.h>

#include "lang/runtime.h"
#include "lang/zaEval.h"
#include "util/list.h"

class oxEventQueue;

constexpr int kLaunchDirectorySize = 4097;

// One entry of the instance table; a hole has a null instance. Entries are
// 32 bytes in a 64-aligned array, so one never straddles two cache lines.
struct oxInstanceEntry {
    zaInstance *instance;
    zaMethod *iterateMethod;
    zaMethod *postIterateMethod;
    // The levels the two methods run on (the level whose class defines the
    // method), as the number of steps up from the most derived level.
    uint16_t iterateDepth;
    uint16_t postIterateDepth;
};

struct oxEngine : zaRuntime {
    // Entries [0, instanceEnd) are in use, instanceCount of them instances and
    // the rest holes.
    oxInstanceEntry *instances;
    int instanceCount;
    int instanceCapacity;
    int instanceEnd;
    // Set while an iteration pass walks the table by index: holes then stay
    // where they are until the pass is over.
    unsigned char walkingInstances;
    // oxInstanceAt's last answer (index and slot) while the table has holes;
    // compaction and removal reset it.
    struct {
        int index, slot;
    } lastInstanceAt;

    oxEventQueue *events;  // made with the first event
    slList *parseTracks;
    slList *plugins;
    char *launchDirectory;

    // The clock: realTimeStart is zero while stopped. realTime's microsecond
    // part is a plain sum, never carried into seconds.
    struct timeval realTimeStart;
    struct timeval realTime;

    int threadCount;
    // Reserved for a scheme of iteration worker threads; unused with one thread.
    pthread_mutex_t scheduleLock;
    pthread_mutex_t conditionLock;
    pthread_cond_t condition;
    int nextInstanceIndex;

    // Set once the locks were made, so freeing destroys only those.
    unsigned char locksMade;
};

// The engine a runtime record belongs to (every runtime is made by
// oxNewZaEngine).
inline oxEngine *oxEngineOf(zaRuntime *runtime) {
    return static_cast<oxEngine *>(runtime);
}

// A method to call by name on an instance at a simulated time. The instance
// is held by handle, so an event whose instance was freed meanwhile is seen
// as such and dropped instead of being called.
struct oxEvent {
    zaInstanceRef instance;
    char *methodName;
    double time;
};

oxEngine *oxNewZaEngine();
void oxFreeZaEngine(oxEngine *engine);
// Stops whatever the language is running at once: every loop turn and method
// call fails from then on, without a message, so an iteration (or a load, or
// a typed statement) returns promptly, and freeing the engine afterwards runs
// no destroy method. Only sets a flag, so a signal handler may call it.
void oxRequestStop();
int oxEngineIterate(oxEngine *engine);

// Adds the instance to the instance table (once); answers 0.
int oxAddObjectToEngine(oxEngine *engine, zaInstance *instance);
// Creates the controller instance of the class, running its init methods,
// and adds it to the table; 1, or -1 on failure.
int oxInit(oxEngine *engine, zaObject *controllerClass);
// Answers the index the instance had in the table's array, or -1; the order
// of the others is kept. (The index counts the holes before it, so it is the
// instance's position among the others whenever the table has none.)
int oxRemoveObject(oxEngine *engine, zaInstance *instance);
// The entry of the index-th instance of the table in table order (holes not
// counted); null past the end. Asking for 0, 1, 2 ... in turn costs constant
// time per step; the table may be compacted first, unless a pass walks it.
const oxInstanceEntry *oxInstanceAt(oxEngine *engine, int index);

// Schedules the method for the time (the queue's order is described in
// engine/events.h); null for a time that is not a number.
oxEvent *oxNewEvent(oxEngine *engine, zaInstance *instance, const char *methodName, double time);
int oxEventCount(const oxEngine *engine);
void oxFreeEvent(oxEvent *event);

void oxPauseTimer(oxEngine *engine);
void oxUnpauseTimer(oxEngine *engine);
// The simulated time: the world's age (0 without a world).
double oxSimulatedTime(const oxEngine *engine);
// Gives the engine its camera, a view of width by height pixels drawing
// polygon faces (replacing one it had).
void oxEngineNewCamera(oxEngine *engine, int width, int height);

// Writes every graph the simulation made as a PNG chart and a CSV in the
// output path (lang/functions/zamoFuncsGraph.h gives the names), telling the
// files of each on `notices` when given; answers the number not written.
int oxWriteGraphFiles(oxEngine *engine, FILE *notices);

// Seconds the clock has run: seconds plus microseconds / 1000000.
double oxRealSeconds(const oxEngine *engine);
// The same with the stretch it is running now (oxRealSeconds counts only
// the stretches a pause has closed).
double oxRealSecondsSoFar(const oxEngine *engine);

// A writer for streams redirected into the message channel: emits the bytes as
// one level-0 message and answers length.
int oxFileLogWrite(void *ignored, const char *bytes, int length);

// The search path, most recently added directory first.
void oxAddSearchPath(oxEngine *engine, const char *directory);
void oxFreeSearchPath(oxEngine *engine);
// The class library that belongs to the runner at `executablePath`: the first
// of "<bindir>/../share/orvex/classes" (an installed runner) and
// "<bindir>/../../lib/classes" (a runner built in a folder of the source
// tree) that holds the library's root class file "Object.tz"; empty when
// neither does.
std::string oxRunnerClassDirectory(const char *executablePath);
// Where the runner at `executablePath` looks for a module it loads on first
// use (the drawing library, the movie encoder, the audio libraries), in order:
// "<bindir>/<fileName>" (a runner in the build tree) and
// "<bindir>/../<libdir>/orvex/<fileName>" (an installed one); empty without
// a directory.
std::vector<std::string> oxModulePaths(const char *executablePath, const char *fileName);
// Lets the running program load the drawing library (render/drawing.h), the
// movie encoder (render/movie.h) and the audio libraries (render/sound.h) as
// modules on first use, from the places above: what the runner does, which
// links none of them.
void oxLoadModulesOnDemand();
// Makes directory the output path and adds it to the search path.
void oxSetEngineIOPath(oxEngine *engine, const char *directory);
