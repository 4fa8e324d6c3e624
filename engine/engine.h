// The engine: the one record that holds a running simulation. It owns the
// world, the camera, the namespaces of classes, internal functions and
// defines, the instance table, the pending events, the search path, the first
// recorded error, the wall-clock timer and the front end's callbacks.
//
// The instance table is three parallel arrays (instances and their iterate
// and post-iterate methods, looked up once when an instance is added), so an
// iteration makes no name lookups. Pending events are kept sorted by time, so
// only the first needs checking per iteration. The record is allocated
// zero-filled; only the fields that do not start at zero are set at creation.
#pragma once

#include <pthread.h>
#include <sys/time.h>

#include <cstdio>

#include "lang/zaEval.h"
#include "util/list.h"

struct slWorld;
struct slCamera;
struct slGraph;
struct zaSoundMixer;
struct zaNamespace;
struct zaInstance;
struct zaMethod;
struct zaObject;
struct zaExp;
struct zaCallRecord;

// Bytes of the area from which method-call frames are carved; its size is the
// recursion limit.
constexpr int kLocalStackSize = 16384;
constexpr int kErrorMessageSize = 4096;
constexpr int kLaunchDirectorySize = 4097;

// Interface callback slots a front end may fill; all empty by default.
using oxFilenameCallback = char *(*)(void *interfaceData);
using oxDialogCallback = int (*)(void *interfaceData, const char *title, const char *message,
                                 const char *yesLabel, const char *noLabel);
using oxSoundCallback = void (*)(void *interfaceData, int sound);
using oxVersionCallback = const char *(*)(void *interfaceData);
using oxInterfaceStringCallback = int (*)(const char *text, int elementId);
using oxNibLoadCallback = void (*)(const char *file);
using oxPauseCallback = void (*)(void *interfaceData);
using oxNewGraphCallback = void *(*)(const char *title, slGraph *graph);
using oxGraphCallback = void (*)(void *window);

struct oxEngine {
    slWorld *world;
    slCamera *camera;
    unsigned char simulationWillStop;
    zaSoundMixer *soundMixer;
    double iterationStepSize;
    double speedFactor;
    FILE *logFile;

    zaExp *singleStatement;
    zaMethod *userInputMethod;
    char *controllerName;
    zaInstance *controller;

    zaNamespace *objects;
    zaNamespace *internalFunctions;

    zaInstance **instances;
    int instanceCount;
    int instanceCapacity;
    zaMethod **iterateMethods;
    zaMethod **postIterateMethods;

    char errorMessage[kErrorMessageSize];
    unsigned char errorType;
    char *errorFile;
    int errorLine;

    char *outputPath;
    char *launchDirectory;
    char *nibFile;
    slList *plugins;

    unsigned char freedInstanceProtection;
    slList *freedInstances;
    slList *stringCreatedInstances;
    unsigned char drawEveryFrame;

    zaNamespace *defines;

    // The clock: realTimeStart is zero while stopped. realTime's microsecond
    // part is a plain sum, never carried into seconds.
    struct timeval realTimeStart;
    struct timeval realTime;

    int argc;
    char **argv;

    int threadCount;
    pthread_mutex_t lock;
    // Reserved for a scheme of iteration worker threads; unused with one thread.
    pthread_mutex_t scheduleLock;
    pthread_mutex_t conditionLock;
    pthread_cond_t condition;
    int nextInstanceIndex;

    void *interfaceData;
    oxFilenameCallback getSavenameCallback;
    oxFilenameCallback getLoadnameCallback;
    oxDialogCallback dialogCallback;
    oxSoundCallback soundCallback;
    oxVersionCallback versionCallback;
    oxInterfaceStringCallback interfaceStringCallback;
    oxNibLoadCallback nibLoadCallback;
    oxPauseCallback pauseCallback;
    oxNewGraphCallback newGraphCallback;
    oxGraphCallback graphValueCallback;
    oxGraphCallback freeGraphCallback;
    slList *graphs;

    slList *searchPath;
    slList *parseTracks;
    slList *events;

    alignas(16) char localStack[kLocalStackSize];
    char *framePointer;
    zaCallRecord *topRecord;

    void *iTunesData;

    // The level records the iterate and post-iterate methods run on (the
    // level whose class defines the method), parallel to `instances`.
    zaInstance **iterateLevels;
    zaInstance **postIterateLevels;

    // Set once the locks above were made, so freeing destroys only those.
    unsigned char locksMade;
};

// A method to call by name on an instance at a simulated time. The instance
// is held by handle, so an event whose instance was freed meanwhile is seen
// as such and dropped instead of being called.
struct oxEvent {
    zaInstanceRef instance;
    char *methodName;
    double time;
};

// Comparison codes of a version requirement.
enum {
    VR_LT = 1,
    VR_GT = 2,
    VR_LE = 3,
    VR_GE = 4,
    VR_EQ = 5,
    VR_NE = 6,
};

struct oxVersionRequirement {
    float version;
    int versionOperator;
};

// Names of the error codes 0 to 27, indexed by code, ending with a null entry.
extern const char *const gErrorNames[];

oxEngine *oxNewZaEngine();
void oxFreeZaEngine(oxEngine *engine);
int oxEngineIterate(oxEngine *engine);

// Adds the instance to the instance table (once); answers 0.
int oxAddObjectToEngine(oxEngine *engine, zaInstance *instance);
// Creates the controller instance of the class, running its init methods,
// and adds it to the table; 1, or -1 on failure.
int oxInit(oxEngine *engine, zaObject *controllerClass);
// Answers the index the instance had in the table, or -1; the order of the
// others is kept.
int oxRemoveObject(oxEngine *engine, zaInstance *instance);
// The instances list of the instance's class and of every ancestor class.
void oxAddToInstanceLists(oxEngine *engine, zaInstance *instance);
void oxRemoveFromInstanceLists(oxEngine *engine, zaInstance *instance);
// One line "class %s: %d objects allocated" per class.
void oxObjectAllocationReport(oxEngine *engine);

oxEvent *oxNewEvent(oxEngine *engine, zaInstance *instance, const char *methodName, double time);
void oxFreeEvent(oxEvent *event);

void oxPauseTimer(oxEngine *engine);
void oxUnpauseTimer(oxEngine *engine);
// Seconds the clock has run: seconds plus microseconds / 1000000.
double oxRealSeconds(const oxEngine *engine);

oxVersionRequirement *oxMakeVersionRequirement(float version, int versionOperator);
int oxCheckVersionRequirement(float version, const oxVersionRequirement *requirement);

// A writer for streams redirected into the message channel: emits the bytes as
// one level-0 message and answers length.
int oxFileLogWrite(void *ignored, const char *bytes, int length);

void zaClearTextError();

// Records (when no error is recorded yet) and prints a parse error at the
// scanner's current file and line. Without an engine it only prints.
void zaParseError(oxEngine *engine, int code, const char *format, ...) __attribute__((format(printf, 3, 4)));
// Names the Controller class; 0, or -1 with an error when one is named already.
int oxSetEngineController(oxEngine *engine, const char *className);

// Element destructor of the defines namespace: a constant's value record.
void zaFreeDefine(void *define);

// The search path, most recently added directory first.
void oxAddSearchPath(oxEngine *engine, const char *directory);
void oxFreeSearchPath(oxEngine *engine);
// Makes directory the output path and adds it to the search path.
void oxSetEngineIOPath(oxEngine *engine, const char *directory);
