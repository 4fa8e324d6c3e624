// What every front end of the engine shares: the options of the command
// line, starting a simulation from them, the console versions of the
// interface callbacks, the interrupt prompt, the checks after an iteration
// (notices, the time limit) and the statistics printed at the end.
//
// The command-line runner (cli/) is all of this and a loop; the windowed
// viewer draws and takes the user's input between the same iterations.
// Notices and statistics go to standard output; the simulation's messages go
// to standard error through the message channel.
//
// Exit status: 0 for a normal end (time limit, the simulation ending itself,
// x at the prompt), 1 for usage errors and an unreadable simulation file, 2
// for a run ended by a recorded error (a failed load or restore, an
// evaluation error that stops the loop), 130 for a run stopped by a second
// interrupt.
#pragma once

#include "engine/engine.h"

constexpr int kExitNormal = 0;
constexpr int kExitUsage = 1;
constexpr int kExitError = 2;
constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as the shell reports it

// Options a front end reads beyond the shared ones: their getopt letters
// (with ':' after those taking a value), their lines of the usage text, and
// the function that takes one of them (the letter and its value, or null);
// it answers false for a value it refuses (after saying why), which counts
// as an unknown option.
struct oxFrontEndOptions {
    const char *letters = "";
    const char *usage = "";
    bool (*take)(char letter, const char *value) = nullptr;
};

// What the shared options asked for.
struct oxRunSettings {
    double notify = 40.0;     // seconds between notices; 0 for none
    double simMax = 0.0;      // the time limit; 0 or less for none
    char *simFile = nullptr;  // the archive of -l, or null
};

// Seeds the random generators with the time and reads the options (the
// shared -t -d -r -n -l -v -h and the front end's own) into settings;
// answers the index of the simulation file in argv. Usage errors end the
// process with status 1. `interfaceID` names the front end to simulations and
// in -v; it must outlive the run.
int oxReadOptions(int argc, char **argv, const char *interfaceID, const oxFrontEndOptions &extra,
                  oxRunSettings *settings);

// Creates the engine with its output path, a width x height camera, the
// simulation's arguments (argv from `first` on) and the console callbacks,
// lets `prepare` (when given) set the front end's own callbacks, and loads
// the simulation file (with the archive of -l), whose init methods may
// already call them. An unreadable file ends the process with status 1, a
// failed load through oxQuit with status 2.
oxEngine *oxStartSimulation(int argc, char **argv, int first, int width, int height, oxRunSettings *settings,
                            void (*prepare)(oxEngine *engine) = nullptr);

// Fills the engine's file-name, dialog and version slots with the console
// versions (questions on standard output, answers read from standard input)
// and takes every graph for the files written at the end instead of a window.
void oxUseConsoleCallbacks(oxEngine *engine, const char *interfaceID);

// Marks SIGINT as a pending interrupt, served by oxServeInterrupt between
// iterations; a second SIGINT while one is pending stops the run at once.
void oxInstallInterruptHandler();
// Whether an interrupt waits for its prompt; whether the run should end
// (x or end of input at the prompt, a second interrupt).
bool oxInterruptPending();
bool oxShouldQuit();
// Stops the clock, asks for one statement of the language on the console
// and runs it; x or end of input marks the run to end.
void oxServeInterrupt(oxEngine *engine);

// After an iteration: the notice when its time has come, then the time
// limit, which ends the run through oxQuit. nextNotice starts at
// settings->notify.
void oxAfterIteration(oxEngine *engine, oxRunSettings *settings, double *nextNotice);

// Stops the clock, writes every graph as files (telling their names), prints
// the statistics when any time was simulated, frees
// the engine and the settings, and exits with the status (130 after a second
// interrupt).
[[noreturn]] void oxQuit(oxEngine *engine, oxRunSettings *settings, int status);
