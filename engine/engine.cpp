#include "engine/engine.h"

#include <limits.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/events.h"
#include "engine/loading.h"
#include "engine/plugins.h"
#include "lang/cycles.h"
#include "lang/evaluation.h"
#include "lang/expression.h"
#include "lang/functions/internal.h"
#include "lang/functions/tables.h"
#include "lang/functions/zamoFuncsGraph.h"
#include "lang/functions/zamoFuncsMovie.h"
#include "lang/functions/zamoFuncsNetwork.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/namespace.h"
#include "lang/object.h"
#include "lang/zaEval.h"
#include "lang/zamolex.h"
#include "render/camera.h"
#include "render/drawing.h"
#include "render/image.h"
#include "render/movie.h"
#include "render/sound.h"
#include "render/texture.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {
constexpr int kInitialInstanceCapacity = 8;
constexpr size_t kCacheLine = 64;
static_assert(kCacheLine % sizeof(oxInstanceEntry) == 0, "an instance table entry straddles cache lines");
// How far ahead of its walk a compaction fetches the records it will write.
constexpr int kCompactionLookahead = 8;
constexpr int kEngineNamespaceSize = 128;
constexpr int kDefinesNamespaceSize = 64;

void markCameraForRebuild(oxEngine *engine) {
    if (engine->camera) engine->camera->recompile = 1;
}

// Fills the engine's internal-function namespace with every built-in function
// table, in the order of lang/functions/tables.cpp.
void oxRegisterInternalFunctions(oxEngine *engine) {
    for (const zaFunctionTable &table : zaFunctionTables()) table.registerInto(engine->internalFunctions);
}

void makeLocks(oxEngine *engine) {
    bool locked = pthread_mutex_init(&engine->lock, nullptr) == 0;
    locked = pthread_mutex_init(&engine->scheduleLock, nullptr) == 0 && locked;
    locked = pthread_mutex_init(&engine->conditionLock, nullptr) == 0 && locked;
    if (!locked) slMessage(MSG_ALWAYS, "warning: error creating lock for orvex engine\n");
    if (pthread_cond_init(&engine->condition, nullptr) != 0)
        slMessage(MSG_ALWAYS, "warning: error creating pthread condition variable\n");
    engine->locksMade = 1;
}

// The running executable's own path, empty when the system cannot tell;
// read once, since both the modules and the class library are found from it.
const std::string &executablePath() {
    static const std::string path = [] {
        std::vector<char> buffer(4096);
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        if (length <= 0) return std::string();
        return std::string(buffer.data(), static_cast<size_t>(length));
    }();
    return path;
}

// The library next to the runner is searched after the working directory's
// "lib/classes", so a simulation's own classes of the same name win.
void addClassPath(oxEngine *engine) {
    std::string library = oxRunnerClassDirectory(executablePath().c_str());
    if (!library.empty()) oxAddSearchPath(engine, library.c_str());
    oxAddSearchPath(engine, "lib/classes");
    if (const char *classPath = std::getenv("ORVEX_CLASS_PATH")) {
        // Every colon-separated element in order, empty ones included, in one
        // pass over the text.
        std::string_view rest = classPath;
        for (;;) {
            size_t colon = rest.find(':');
            std::string element(rest.substr(0, colon));
            slMessage(MSG_LOADING, "adding '%s' to class path\n", element.c_str());
            oxAddSearchPath(engine, element.c_str());
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (const char *home = std::getenv("HOME")) oxAddSearchPath(engine, home);
}

void freeEvents(oxEngine *engine) {
    delete engine->events;
    engine->events = nullptr;
}

void freeStringList(slList *list) {
    for (slList *cell = list; cell; cell = cell->next) slFree(cell->data);
    slListFree(list);
}

// The world's way to release the instance of an object it removes.
void releaseWorldInstance(void *instance) {
    zaReleaseInstance(static_cast<zaInstance *>(instance));
}

// Takes the instance out of the table, releases it (running destroy) when
// still active, then frees it.
void releaseAndFree(oxEngine *engine, zaInstance *instance) {
    if (!instance) return;
    oxRemoveObject(engine, instance);
    if (instance->status == IS_ACTIVE) zaReleaseInstance(instance);
    zaFreeInstance(instance);
}

// Instances of the table other than the controller, by handle: a destroy
// method that frees another instance leaves a null here, not a dangling one.
std::vector<zaInstanceRef> tableInstancesButController(const oxEngine *engine) {
    std::vector<zaInstanceRef> refs;
    for (int i = 0; i < engine->instanceEnd; i++) {
        zaInstance *instance = engine->instances[i].instance;
        if (instance && instance != engine->controller) refs.emplace_back(instance);
    }
    return refs;
}

// The engine's services to the language.
void fillHooks(oxEngine *engine) {
    zaEngineHooks &hooks = engine->hooks;
    hooks.findFile = [](zaRuntime *runtime, const char *name, struct stat *status) {
        return oxFindFile(oxEngineOf(runtime), name, status);
    };
    hooks.outputPath = [](zaRuntime *runtime, const char *name) {
        return oxOutputPath(oxEngineOf(runtime), name);
    };
    hooks.addPlugin = [](zaRuntime *runtime, const char *fileName, const char *entryName) {
        return zaEngineAddDlPlugin(fileName, entryName, oxEngineOf(runtime));
    };
    hooks.addInstance = [](zaRuntime *runtime, zaInstance *instance) {
        return oxAddObjectToEngine(oxEngineOf(runtime), instance);
    };
    hooks.instanceAt = [](zaRuntime *runtime, int index) -> zaInstance * {
        const oxInstanceEntry *entry = oxInstanceAt(oxEngineOf(runtime), index);
        return entry ? entry->instance : nullptr;
    };
    hooks.removeInstance = [](zaRuntime *runtime, zaInstance *instance) {
        return oxRemoveObject(oxEngineOf(runtime), instance);
    };
    hooks.prefetchInstance = [](zaRuntime *runtime, const zaInstance *instance) {
        if (instance->engineSlot)
            __builtin_prefetch(&oxEngineOf(runtime)->instances[instance->engineSlot - 1], 1);
    };
    hooks.addEvent = [](zaRuntime *runtime, zaInstance *instance, const char *methodName, double time) {
        return oxNewEvent(oxEngineOf(runtime), instance, methodName, time) ? 0 : -1;
    };
}
}  // namespace

oxEngine *oxNewZaEngine() {
    oxEngine *engine = static_cast<oxEngine *>(slMalloc(sizeof(oxEngine)));
    fillHooks(engine);
    engine->speedFactor = 1.0;
    engine->logFile = stderr;
    engine->freedInstanceProtection = 1;
    engine->drawEveryFrame = 1;
    engine->threadCount = 1;
    engine->soundMixer = zaNewSoundMixer();
    engine->launchDirectory = static_cast<char *>(slMalloc(kLaunchDirectorySize));
    if (!getcwd(engine->launchDirectory, kLaunchDirectorySize - 1)) engine->launchDirectory[0] = '\0';
    engine->defines = zaNewNamespace(kDefinesNamespaceSize);

    engine->world = slNewWorld();
    if (!engine->world) {
        oxFreeZaEngine(engine);
        return nullptr;
    }
    slAddBuiltInTextures(engine->world);
    engine->world->detectCollisions = false;
    engine->world->resolveCollisions = false;
    engine->world->collisionCallback = zaCollisionCallback;
    engine->world->checkCallback = zaCheckCollisionCallback;
    engine->world->collisionKeyCallback = zaCollisionKeyCallback;
    engine->world->releaseInstanceCallback = releaseWorldInstance;
    engine->world->stopCallback = zaStopRequested;
    gettimeofday(&engine->realTimeStart, nullptr);

    makeLocks(engine);

    engine->instanceCapacity = kInitialInstanceCapacity;
    engine->instances = static_cast<oxInstanceEntry *>(
        slMallocAligned(kCacheLine, sizeof(oxInstanceEntry) * kInitialInstanceCapacity));
    engine->released = new zaReleasedInstances;
    engine->objects = zaNewNamespace(kEngineNamespaceSize);
    engine->internalFunctions = zaNewNamespace(kEngineNamespaceSize);

    engine->outputPath = slStrdup("");
    oxAddSearchPath(engine, "");

    oxRegisterInternalFunctions(engine);
    addClassPath(engine);
    return engine;
}

void oxFreeZaEngine(oxEngine *engine) {
    if (!engine) return;
    // Before anything they may touch goes: no server thread outlives the run.
    zaCloseNetworkServers(engine);

    for (zaInstanceRef instance : tableInstancesButController(engine)) releaseAndFree(engine, instance);
    slFree(engine->launchDirectory);
    engine->launchDirectory = nullptr;
    zaFreeNamespaceWithFunction(engine->defines, zaFreeDefine);
    engine->defines = nullptr;
    slFree(engine->controllerName);
    engine->controllerName = nullptr;
    zaEngineRemoveDlPlugins(engine);
    slListFree(engine->plugins);
    engine->plugins = nullptr;
    zaInstance *controller = engine->controller;
    engine->controller = nullptr;
    releaseAndFree(engine, controller);
    // After the last destroy method, which may still free its sounds or
    // silence its tones; the mixer touches nothing but its own records.
    zaSoundMixer *mixer = engine->soundMixer;
    engine->soundMixer = nullptr;
    zaFreeSoundMixer(mixer);
    slFree(engine->errorFile);
    engine->errorFile = nullptr;
    if (engine->camera) slFreeCamera(engine->camera);
    engine->camera = nullptr;
    slFreeWorld(engine->world);
    engine->world = nullptr;
    slFree(engine->outputPath);
    slFree(engine->nibFile);
    slFree(engine->iTunesData);
    zaForgetFreedInstances(engine);
    zaFreeEngineInstances(engine);
    delete engine->released;
    engine->released = nullptr;
    freeEvents(engine);
    if (engine->freeGraphCallback)
        for (slList *cell = engine->graphs; cell; cell = cell->next) engine->freeGraphCallback(cell->data);
    slListFree(engine->graphs);
    zaFreeGraphs(engine);
    zaFinishMovies(engine);
    slFree(engine->instances);
    zaFreeNamespaceWithFunction(engine->internalFunctions, zaFreeCCall);
    zaFreeExp(engine->singleStatement);
    zaFreeObjectSpace(engine->objects);
    oxFreeSearchPath(engine);
    oxFreeZaParseTrack(engine);
    // With every instance gone, lists and hashes still alive are held by
    // other code or only by cycles among themselves; the latter go now.
    zaReclaimContainerCycles();
    if (engine->locksMade) {
        pthread_mutex_destroy(&engine->lock);
        pthread_mutex_destroy(&engine->scheduleLock);
        pthread_mutex_destroy(&engine->conditionLock);
        pthread_cond_destroy(&engine->condition);
    }
    slFree(engine);
}

namespace {
void growInstanceTable(oxEngine *engine) {
    int capacity = engine->instanceCapacity * 2;
    auto *grown = static_cast<oxInstanceEntry *>(
        slMallocAligned(kCacheLine, sizeof(oxInstanceEntry) * static_cast<size_t>(capacity)));
    std::memcpy(grown, engine->instances, sizeof(oxInstanceEntry) * static_cast<size_t>(engine->instanceEnd));
    slFree(engine->instances);
    engine->instances = grown;
    engine->instanceCapacity = capacity;
}

// The level `depth` steps up from the most derived level.
zaInstance *levelAbove(zaInstance *instance, int depth) {
    while (depth-- > 0) instance = instance->superInstance;
    return instance;
}

// Squeezes the holes out of the table, keeping the order of the instances.
void compactInstanceTable(oxEngine *engine) {
    // Holes fall at random, so the walk has no branch on them: every entry is
    // copied down, a hole's renumbering goes to `spare`, and only instances
    // advance the count.
    zaInstance spare{};
    int kept = 0;
    for (int i = 0; i < engine->instanceEnd; i++) {
        // The records written are scattered through the heap: ask for them
        // some entries ahead, so their misses overlap (a hole asks for null,
        // which costs nothing).
        if (i + kCompactionLookahead < engine->instanceEnd)
            __builtin_prefetch(engine->instances[i + kCompactionLookahead].instance, 1);
        oxInstanceEntry entry = engine->instances[i];
        engine->instances[kept] = entry;
        (entry.instance ? entry.instance : &spare)->engineSlot = kept + 1;
        kept += entry.instance != nullptr;
    }
    engine->instanceEnd = kept;
    engine->lastInstanceAt = {0, 0};
}

// Compacts once the holes make up half the table, unless a pass walks it:
// every hole is made once and moved over once, so removal stays constant in
// the mean.
void compactIfSparse(oxEngine *engine) {
    if (!engine->walkingInstances && (engine->instanceEnd - engine->instanceCount) * 2 > engine->instanceEnd)
        compactInstanceTable(engine);
}

// Removes the instance at index from the table and frees it.
void freeTableSlot(oxEngine *engine, int index) {
    zaInstance *instance = engine->instances[index].instance;
    oxRemoveObject(engine, instance);
    zaFreeInstance(instance);
}

// Calls a looked-up iteration method with no arguments and drops its value.
int callIterationMethod(zaInstance *level, zaMethod *method) {
    zaEval result;
    zaEvalSetNull(&result);
    int status = zaCallMethod(nullptr, level, method, nullptr, 0, &result);
    zaUnretainEval(&result);
    return status;
}

// Ends a pass early with a failing status.
int leaveIteration(oxEngine *engine, int status) {
    engine->walkingInstances = 0;
    compactIfSparse(engine);
    pthread_mutex_unlock(&engine->lock);
    return status;
}
}  // namespace

int oxAddObjectToEngine(oxEngine *engine, zaInstance *instance) {
    markCameraForRebuild(engine);
    const zaClassLookups &lookups = zaClassLookupsOf(instance->object);
    if (instance->engineSlot) {
        slMessage(MSG_LOADING, "instance %p (%s) already in engine\n", static_cast<void *>(instance),
                  instance->object->name);
        return 0;
    }
    if (engine->instanceEnd == engine->instanceCapacity) {
        compactIfSparse(engine);
        if (engine->instanceEnd == engine->instanceCapacity) growInstanceTable(engine);
    }
    int i = engine->instanceEnd++;
    engine->instances[i] = {instance, lookups.iterate, lookups.postIterate, lookups.iterateDepth,
                            lookups.postIterateDepth};
    instance->engineSlot = i + 1;
    engine->instanceCount++;
    oxAddToInstanceLists(engine, instance);
    return 0;
}

int oxRemoveObject(oxEngine *engine, zaInstance *instance) {
    markCameraForRebuild(engine);
    if (!instance || !instance->engineSlot) return -1;
    int slot = instance->engineSlot - 1;
    engine->instances[slot].instance = nullptr;
    instance->engineSlot = 0;
    engine->lastInstanceAt = {0, 0};
    engine->instanceCount--;
    compactIfSparse(engine);
    return slot;
}

const oxInstanceEntry *oxInstanceAt(oxEngine *engine, int index) {
    if (index < 0 || index >= engine->instanceCount) return nullptr;
    if (engine->instanceEnd != engine->instanceCount && !engine->walkingInstances)
        compactInstanceTable(engine);
    if (engine->instanceEnd == engine->instanceCount) return &engine->instances[index];
    // Holes that a running pass keeps: walk on from the last answer when
    // asked for the next index, so a walk of the whole table stays linear.
    int slot = 0, at = 0;
    if (engine->lastInstanceAt.index <= index && engine->lastInstanceAt.slot < engine->instanceEnd) {
        slot = engine->lastInstanceAt.slot;
        at = engine->lastInstanceAt.index;
    }
    for (; slot < engine->instanceEnd; slot++) {
        if (!engine->instances[slot].instance) continue;
        if (at++ == index) {
            engine->lastInstanceAt = {index, slot};
            return &engine->instances[slot];
        }
    }
    return nullptr;
}

void oxRequestStop() {
    gZaStopRequested = 1;
}

int oxEngineIterate(oxEngine *engine) {
    pthread_mutex_lock(&engine->lock);
    engine->nextInstanceIndex = -1;
    engine->walkingInstances = 1;

    // The end is read again after every call: instances added by a method are
    // visited in the same pass. The entry is read by index each time, since a
    // call may grow the table.
    for (int i = 0; i < engine->instanceEnd; i++) {
        zaInstance *instance = engine->instances[i].instance;
        if (!instance) continue;
        if (instance->status == IS_RELEASED) {
            freeTableSlot(engine, i);
            continue;
        }
        if (zaMethod *iterate = engine->instances[i].iterateMethod) {
            int status =
                callIterationMethod(levelAbove(instance, engine->instances[i].iterateDepth), iterate);
            if (status < 0) return leaveIteration(engine, status);
        }
    }

    for (int i = 0; i < engine->instanceEnd; i++) {
        const oxInstanceEntry &entry = engine->instances[i];
        if (!entry.instance || entry.instance->status != IS_ACTIVE || !entry.postIterateMethod) continue;
        int status =
            callIterationMethod(levelAbove(entry.instance, entry.postIterateDepth), entry.postIterateMethod);
        if (status < 0) return leaveIteration(engine, status);
    }
    engine->walkingInstances = 0;

    // Every instance released since the last sweep, in the table or not.
    zaFreeReleasedInstances(engine);
    compactIfSparse(engine);

    if (oxEvent *event = engine->events ? engine->events->first() : nullptr; event && engine->world) {
        if (engine->world->age + engine->iterationStepSize >= event->time) {
            engine->events->takeFirst();
            double age = engine->world->age;
            int status = 1;
            // An event whose instance has been freed meanwhile is dropped.
            if (zaInstance *instance = event->instance) {
                engine->world->age = event->time;
                zaEval result;
                zaEvalSetNull(&result);
                status = zaCallMethodByName(instance, event->methodName, &result);
                zaUnretainEval(&result);
            }
            oxFreeEvent(event);
            if (status < 0) return leaveIteration(engine, status);
            engine->world->age = age;
        }
    }

    // What a front end draws with each frame it shows: light exposure and
    // the world's visions (nothing for a world that uses neither).
    slRenderOffscreen(engine->world, engine->camera);

    pthread_mutex_unlock(&engine->lock);
    if (engine->logFile) std::fflush(engine->logFile);
    return engine->simulationWillStop ? 0 : 1;
}

int oxInit(oxEngine *engine, zaObject *controllerClass) {
    if (!zaNewControllerInstance(controllerClass, engine) || !engine->controller) return -1;
    oxAddObjectToEngine(engine, engine->controller);
    markCameraForRebuild(engine);
    return 1;
}

oxEvent *oxNewEvent(oxEngine *engine, zaInstance *instance, const char *methodName, double time) {
    // A time that is not a number has no place in the order.
    if (std::isnan(time)) return nullptr;
    // The method is looked up from the complete instance: its most derived level.
    while (instance && instance->subInstance) instance = instance->subInstance;
    oxEvent *event = static_cast<oxEvent *>(slMalloc(sizeof(oxEvent)));
    event->instance = instance;
    event->methodName = slStrdup(methodName ? methodName : "");
    event->time = time;

    if (!engine->events) engine->events = new oxEventQueue;
    engine->events->insert(event);
    return event;
}

int oxEventCount(const oxEngine *engine) {
    return engine->events ? static_cast<int>(engine->events->size()) : 0;
}

void oxFreeEvent(oxEvent *event) {
    if (!event) return;
    slFree(event->methodName);
    slFree(event);
}

double oxSimulatedTime(const oxEngine *engine) {
    return engine->world ? engine->world->age : 0.0;
}

void oxEngineNewCamera(oxEngine *engine, int width, int height) {
    if (engine->camera) slFreeCamera(engine->camera);
    engine->camera = slNewCamera(width, height, slCameraFacePolygons);
}

int oxWriteGraphFiles(oxEngine *engine, FILE *notices) {
    return zaWriteEveryGraph(engine, notices);
}

void oxUnpauseTimer(oxEngine *engine) {
    gettimeofday(&engine->realTimeStart, nullptr);
}

void oxPauseTimer(oxEngine *engine) {
    if (engine->realTimeStart.tv_sec == 0 && engine->realTimeStart.tv_usec == 0) return;
    struct timeval now;
    gettimeofday(&now, nullptr);
    engine->realTime.tv_sec += now.tv_sec - engine->realTimeStart.tv_sec;
    engine->realTime.tv_usec += now.tv_usec - engine->realTimeStart.tv_usec;
    engine->realTimeStart.tv_sec = 0;
    engine->realTimeStart.tv_usec = 0;
}

double oxRealSeconds(const oxEngine *engine) {
    return static_cast<double>(engine->realTime.tv_sec) +
           static_cast<double>(engine->realTime.tv_usec) / 1000000.0;
}

double oxRealSecondsSoFar(const oxEngine *engine) {
    double seconds = oxRealSeconds(engine);
    if (engine->realTimeStart.tv_sec == 0 && engine->realTimeStart.tv_usec == 0) return seconds;
    struct timeval now;
    gettimeofday(&now, nullptr);
    return seconds + static_cast<double>(now.tv_sec - engine->realTimeStart.tv_sec) +
           static_cast<double>(now.tv_usec - engine->realTimeStart.tv_usec) / 1000000.0;
}

int oxFileLogWrite(void *, const char *bytes, int length) {
    if (!bytes || length <= 0) return 0;
    std::string text(bytes, static_cast<size_t>(length));
    slMessageText(MSG_ALWAYS, text.c_str());
    return length;
}

void oxAddSearchPath(oxEngine *engine, const char *directory) {
    engine->searchPath = slListPrepend(engine->searchPath, slStrdup(directory ? directory : ""));
}

std::string oxRunnerClassDirectory(const char *executablePath) {
    std::string path = executablePath ? executablePath : "";
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    std::string binDirectory = path.substr(0, slash);
    for (const char *relative : {"/../share/orvex/classes", "/../../lib/classes"}) {
        std::string candidate = binDirectory + relative;
        if (access((candidate + "/Object.tz").c_str(), R_OK) != 0) continue;
        char resolved[PATH_MAX];
        return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
    }
    return {};
}

std::vector<std::string> oxModulePaths(const char *executablePath, const char *fileName) {
    std::string path = executablePath ? executablePath : "";
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    std::string binDirectory = path.substr(0, slash);
    return {binDirectory + "/" + fileName, binDirectory + "/../" ORVEX_INSTALL_LIBDIR "/orvex/" + fileName};
}

void oxLoadModulesOnDemand() {
    const std::string &self = executablePath();
    slDrawingLoadOnDemand(oxModulePaths(self.c_str(), ORVEX_DRAWING_MODULE));
    slMovieLoadOnDemand(oxModulePaths(self.c_str(), ORVEX_MOVIE_MODULE));
    zaSoundLoadOnDemand(oxModulePaths(self.c_str(), ORVEX_SOUND_MODULE));
    slImageLoadOnDemand(oxModulePaths(self.c_str(), ORVEX_IMAGE_MODULE));
}

void oxFreeSearchPath(oxEngine *engine) {
    freeStringList(engine->searchPath);
    engine->searchPath = nullptr;
}

void oxSetEngineIOPath(oxEngine *engine, const char *directory) {
    slFree(engine->outputPath);
    engine->outputPath = slStrdup(directory ? directory : "");
    oxAddSearchPath(engine, engine->outputPath);
}
