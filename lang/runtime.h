// The language's view of a running simulation: the record the evaluator, the
// parser and the internal functions work on. The engine's record (zaRuntime in
// engine/engine.h) is built on it, so every engine is a zaRuntime and the
// language never needs to see the engine.
//
// It holds what the language owns (the class, internal-function and define
// namespaces, the call stack, the first recorded error, the controller and the
// typed statement), what the internal functions reach (the world, the camera,
// the sound mixer, the search and output paths, the argument vector, the log
// stream, the front end's callbacks) and the hooks: the few engine services
// the language calls (file lookup, plugins, the instance table, events),
// filled in by the engine when it creates the record. The record is allocated
// zero-filled.
#pragma once

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>

#include "lang/errorCodes.h"
#include "lang/zaEval.h"

struct slList;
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
struct zaRuntime;
struct zaReleasedInstances;

// Bytes of the area from which method-call frames are carved; its size is the
// recursion limit.
constexpr int kLocalStackSize = 16384;
constexpr int kErrorMessageSize = 4096;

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

// The engine services the language and its functions call. The engine fills
// every slot when it creates the record.
struct zaEngineHooks {
    // A new text with the path of an existing file (the name as given first,
    // then the search path), or null; fills status when given.
    char *(*findFile)(zaRuntime *runtime, const char *name, struct stat *status);
    // A new text "<outputPath>/<name>".
    char *(*outputPath)(zaRuntime *runtime, const char *name);
    // Opens a plugin library and runs its entry function: 0, or -1 after a
    // message.
    int (*addPlugin)(zaRuntime *runtime, const char *fileName, const char *entryName);
    // The instance table the iteration walks: adding answers 0 (an instance
    // already there is kept once); removing answers the index it had, or -1.
    int (*addInstance)(zaRuntime *runtime, zaInstance *instance);
    int (*removeInstance)(zaRuntime *runtime, zaInstance *instance);
    // Starts fetching the instance's entry of the table for a removal known
    // to come soon (a release); nothing else changes.
    void (*prefetchInstance)(zaRuntime *runtime, const zaInstance *instance);
    // The instance at a position of the table, from 0 in table order; null
    // past its end (the archives walk the table through this).
    zaInstance *(*instanceAt)(zaRuntime *runtime, int index);
    // Schedules a method call on an instance at a simulated time: 0, or -1.
    int (*addEvent)(zaRuntime *runtime, zaInstance *instance, const char *methodName, double time);
};

struct zaRuntime {
    zaEngineHooks hooks;

    slWorld *world;
    slCamera *camera;
    zaSoundMixer *soundMixer;
    unsigned char simulationWillStop;
    unsigned char drawEveryFrame;
    double iterationStepSize;
    double speedFactor;
    FILE *logFile;

    zaNamespace *objects;
    zaNamespace *internalFunctions;
    zaNamespace *defines;
    char *controllerName;
    // By handle: once the controller's record is freed this reads null.
    zaInstanceRef controller;

    // The typed statement of the interrupt prompt and the method whose frame
    // it runs in.
    zaExp *singleStatement;
    zaMethod *userInputMethod;

    // The first recorded error.
    char errorMessage[kErrorMessageSize];
    unsigned char errorType;
    char *errorFile;
    int errorLine;

    // Files read are found through searchPath (most recently added first);
    // files written go to outputPath.
    slList *searchPath;
    char *outputPath;
    char *nibFile;

    unsigned char freedInstanceProtection;
    // Released instances waiting to be freed and the handles protection keeps
    // (lang/object.h).
    zaReleasedInstances *released;

    int argc;
    char **argv;

    // Held for a whole iteration; other threads take it to act between
    // iterations.
    pthread_mutex_t lock;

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
    slList *graphs;  // the front end's windows of graphs
    // Every graph the simulation made (slGraph records), newest first; the
    // engine frees them.
    slList *graphRecords;
    // Every movie the simulation opened and has not closed (slMovie
    // records); the engine finishes them.
    slList *movies;

    void *iTunesData;

    // The call stack: frames are carved top down from localStack; framePointer
    // is the running call's frame and topRecord its call record.
    alignas(16) char localStack[kLocalStackSize];
    char *framePointer;
    zaCallRecord *topRecord;
};

// Records (when no error is recorded yet) and prints a parse error at the
// scanner's current file and line. Without a runtime it only prints.
void zaParseError(zaRuntime *runtime, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void zaClearTextError();

// Names the Controller class; 0, or -1 with an error when one is named already.
int oxSetEngineController(zaRuntime *runtime, const char *className);

// Element destructor of the defines namespace: a constant's value record.
void zaFreeDefine(void *define);

// The log stream of the instance's runtime, or null.
FILE *slGetLogFilePointer(zaInstance *instance);
