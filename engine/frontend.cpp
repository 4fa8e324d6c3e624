// The shared part of the engine's front ends (see frontend.h).
//
// SIGINT only marks an interrupt as pending; the front end's loop serves the
// prompt between iterations, so a typed statement never runs inside an
// iteration. A second SIGINT while the first is still pending (code that
// never returns to the loop, or a typed statement still running) stops the
// run at once: the engine makes the running code unwind, and the front end
// quits with its statistics.
#include "engine/frontend.h"

#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/loading.h"
#include "util/error.h"
#include "util/memory.h"
#include "util/text.h"

namespace {
const char *gInterfaceID = "";
int gShouldQuit = 0;
volatile sig_atomic_t gInterruptPending = 0;
// Set while the prompt reads a line: interrupts are then ignored.
volatile sig_atomic_t gPromptReading = 0;
volatile sig_atomic_t gStopNow = 0;

constexpr const char *kBuildDate = "May 13 2004";
constexpr const char *kHomePage = "https://orvex.dev/";
constexpr int kPromptLineSize = 10240;
constexpr int kFilenameBlockSize = 1024;

[[noreturn]] void oxPrintUsage(const char *programName, const oxFrontEndOptions &extra) {
    std::fprintf(stderr, "usage: %s [options] simulation_file\n", programName);
    std::fprintf(stderr, "options:\n");
    std::fprintf(stderr, "  -t <seconds>    Stops the simulation after <sim_seconds>\n");
    std::fprintf(stderr, "  -n <seconds>    Prints a message every time <notify_seconds> have passed\n");
    std::fprintf(stderr, "  -r <seed>       Sets the random seed to <seed>.\n");
    std::fprintf(stderr, "  -l <xml_file>   Dearchive simulation from <xml_file>.  <xml_file> should be\n");
    std::fprintf(stderr, "                  an archive of the simulation contained in the input file.\n");
    std::fprintf(stderr, "%s", extra.usage);
    std::fprintf(stderr, "  -v              Display the current version number.\n");
    std::fprintf(stderr, "  -h              Display this information.\n");
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "For full documentation, or to submit a bug report, visit the orvex homepage:\n");
    std::fprintf(stderr, "%s\n\n", kHomePage);
    std::exit(kExitUsage);
}

[[noreturn]] void oxPrintVersion() {
    std::fprintf(stderr, "orvex version %s (%s)\n", gInterfaceID, kBuildDate);
    std::exit(kExitUsage);
}

void seedRandom(unsigned int seed) {
    srandom(seed);
    std::srand(seed);
}

// An option's value that is not wholly a number (or is out of range) is
// refused with a message rather than read as 0, which would silently mean
// "no limit", "no notices" or seed 0.
void refuseValue(char option, const char *text) {
    std::fprintf(stderr, "invalid value \"%s\" for option -%c\n", text, option);
}

bool decimalValue(char option, const char *text, double *out) {
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || std::isnan(value)) {
        refuseValue(option, text);
        return false;
    }
    *out = value;
    return true;
}

bool integerValue(char option, const char *text, int *out) {
    char *end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        refuseValue(option, text);
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// Reads the options in command-line order and answers the index of the first
// positional argument. Scanning stops at the simulation file, so the
// simulation's own arguments are never taken for options.
int oxParseArgs(int argc, char **argv, const oxFrontEndOptions &extra, oxRunSettings *settings) {
    bool unknown = false;
    std::string letters = std::string("+t:d:r:f:n:l:vh") + extra.letters;
    int c;
    while ((c = getopt(argc, argv, letters.c_str())) != -1) {
        switch (c) {
            case 't':
                if (!decimalValue('t', optarg, &settings->simMax)) {
                    unknown = true;
                    break;
                }
                std::printf("running for %f seconds\n", settings->simMax);
                break;
            case 'd': {
                int level = 0;
                if (!integerValue('d', optarg, &level)) {
                    unknown = true;
                    break;
                }
                slSetDebugLevel(level);
                std::printf("debug level: %d\n", level);
                break;
            }
            case 'r': {
                int seed = 0;
                if (!integerValue('r', optarg, &seed)) {
                    unknown = true;
                    break;
                }
                seedRandom(static_cast<unsigned int>(seed));
                std::printf("random seed: %d\n", seed);
                break;
            }
            case 'n':
                if (!decimalValue('n', optarg, &settings->notify)) {
                    unknown = true;
                    break;
                }
                std::printf("notification every %f seconds\n", settings->notify);
                break;
            case 'l':
                slFree(settings->simFile);
                settings->simFile = slStrdup(optarg);
                break;
            case 'v':
                oxPrintVersion();
            case 'h':
                oxPrintUsage(argv[0], extra);
            default:
                if (c != '?' && c != 'f' && extra.take) {
                    if (!extra.take(static_cast<char>(c), optarg)) unknown = true;
                    break;
                }
                std::printf("unknown option: '%c'\n", c);
                unknown = true;
                break;
        }
    }
    if (unknown) {
        std::fflush(stdout);
        oxPrintUsage(argv[0], extra);
    }
    return optind;
}

void interruptHandler(int) {
    if (gPromptReading) return;
    if (gInterruptPending) {
        gStopNow = 1;
        oxRequestStop();
        return;
    }
    gInterruptPending = 1;
}

enum class LineRead { kLine, kCut, kNul, kEnd };

// Reads one line of standard input into buffer (at most size - 1 characters,
// its newline included). A longer line is consumed to its end and answered as
// cut, so its tail never reaches the next read as a line of its own; a line
// holding a NUL byte is consumed whole and answered as such, since its text
// would end at the byte.
LineRead readLine(char *buffer, int size) {
    int length = 0, c = EOF;
    bool cut = false, nul = false;
    while ((c = std::getchar()) != EOF) {
        if (c == '\0') nul = true;
        if (length < size - 1)
            buffer[length++] = static_cast<char>(c);
        else if (c != '\n')
            cut = true;  // a newline right after a full buffer only ends the line
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    if (c == EOF && length == 0 && !cut) return LineRead::kEnd;
    if (nul) return LineRead::kNul;
    return cut ? LineRead::kCut : LineRead::kLine;
}

char *readFilename(const char *question) {
    std::printf("%s", question);
    std::fflush(stdout);
    char *name = static_cast<char *>(slMalloc(kFilenameBlockSize));
    LineRead read = readLine(name, kFilenameBlockSize - 1);
    if (read != LineRead::kLine) {
        // End of input, a name too long to hold or one with a NUL byte: no
        // name, which callers take as cancelled.
        if (read == LineRead::kCut)
            slMessage(MSG_ALWAYS, "file name longer than %d characters ignored\n", kFilenameBlockSize - 2);
        if (read == LineRead::kNul) slMessage(MSG_ALWAYS, "file name holding a NUL byte ignored\n");
        slFree(name);
        return nullptr;
    }
    size_t length = std::strlen(name);
    if (length > 0 && name[length - 1] == '\n') name[length - 1] = '\0';
    return name;
}

char *getSavename(void *) {
    return readFilename("filename to save: ");
}

char *getLoadname(void *) {
    return readFilename("filename to load: ");
}

int oxCLIDialogCallback(void *, const char *title, const char *message, const char *, const char *) {
    for (;;) {
        std::printf("%s\n\n%s\n[Y/N]? ", title ? title : "", message ? message : "");
        std::fflush(stdout);
        int answer = std::getchar();
        if (answer == EOF) {
            std::printf("EOF found, assuming answer is N\n");
            return 0;
        }
        // The rest of the typed line (normally just its newline) is dropped.
        for (int c = answer; c != '\n' && c != EOF;) c = std::getchar();
        if (answer == 'y' || answer == 'Y') return 1;
        if (answer == 'n' || answer == 'N') return 0;
    }
}

const char *interfaceVersionCallback(void *) {
    return gInterfaceID;
}

// Without graph windows every graph is written as files when the run ends
// (oxQuit), so each graph is taken, its record standing in for the window.
void *graphFilesCallback(const char *, slGraph *graph) {
    return graph;
}
}  // namespace

void oxUseConsoleCallbacks(oxEngine *engine, const char *interfaceID) {
    gInterfaceID = interfaceID;
    engine->getSavenameCallback = getSavename;
    engine->getLoadnameCallback = getLoadname;
    engine->dialogCallback = oxCLIDialogCallback;
    engine->versionCallback = interfaceVersionCallback;
    engine->newGraphCallback = graphFilesCallback;
}

int oxReadOptions(int argc, char **argv, const char *interfaceID, const oxFrontEndOptions &extra,
                  oxRunSettings *settings) {
    seedRandom(static_cast<unsigned int>(std::time(nullptr)));
    gInterfaceID = interfaceID;
    int first = oxParseArgs(argc, argv, extra, settings);
    if (first >= argc) oxPrintUsage(argv[0], extra);
    return first;
}

oxEngine *oxStartSimulation(int argc, char **argv, int first, int width, int height, oxRunSettings *settings,
                            void (*prepare)(oxEngine *engine)) {
    const char *fileName = argv[first];
    oxInstallInterruptHandler();

    oxEngine *engine = oxNewZaEngine();
    if (!engine) {
        std::fprintf(stderr, "Error creating the simulation engine\n");
        std::exit(kExitUsage);
    }

    char *workingDirectory = static_cast<char *>(slMalloc(10239));
    if (getcwd(workingDirectory, 10239)) oxSetEngineIOPath(engine, workingDirectory);
    slFree(workingDirectory);

    oxEngineNewCamera(engine, width, height);
    engine->argc = argc - first;
    engine->argv = argv + first;
    oxUseConsoleCallbacks(engine, gInterfaceID);
    if (prepare) prepare(engine);

    char *text = slUtilReadFile(fileName);
    if (!text) {
        std::fprintf(stderr, "Error reading file \"%s\"\n", fileName);
        oxFreeZaEngine(engine);
        slFree(settings->simFile);
        std::exit(kExitUsage);
    }

    int loaded = settings->simFile ? oxLoadSavedSimulation(engine, text, fileName, settings->simFile)
                                   : oxLoadSimulation(engine, text, fileName);
    slFree(text);
    if (loaded != 1) oxQuit(engine, settings, kExitError);
    return engine;
}

void oxInstallInterruptHandler() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = interruptHandler;
    sigemptyset(&action.sa_mask);
    // Restarted reads keep an interrupt typed at the prompt from ending it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}

bool oxInterruptPending() {
    return gInterruptPending;
}

bool oxShouldQuit() {
    return gShouldQuit || gStopNow;
}

// Interrupts that arrive while the prompt reads its line are ignored.
void oxServeInterrupt(oxEngine *engine) {
    static int waiting = 0;
    if (waiting) return;
    waiting = 1;
    oxPauseTimer(engine);
    std::printf("\n\nSimulation interupted.  Type a zamo command, 'x' to quit, or hit enter to continue\n> ");
    std::fflush(stdout);
    char *line = static_cast<char *>(slMalloc(kPromptLineSize));
    gPromptReading = 1;
    LineRead read = readLine(line, kPromptLineSize);
    // The interrupt is served once its line is read: an interrupt while a
    // typed statement runs is a new one (the prompt comes back after it), and
    // a second one then stops the statement and the run.
    gInterruptPending = 0;
    gPromptReading = 0;
    if (read == LineRead::kEnd || line[0] == 'x') {
        gShouldQuit = 1;
    } else if (read == LineRead::kCut) {
        slMessage(MSG_ALWAYS, "typed line longer than %d characters ignored\n", kPromptLineSize - 1);
    } else if (read == LineRead::kNul) {
        slMessage(MSG_ALWAYS, "typed line holding a NUL byte ignored\n");
    } else if (line[0] != '\n') {
        oxParseSingleStatement(engine, line);
        oxRunSingleStatement(engine);
    }
    slFree(line);
    oxUnpauseTimer(engine);
    waiting = 0;
}

void oxAfterIteration(oxEngine *engine, oxRunSettings *settings, double *nextNotice) {
    double age = oxSimulatedTime(engine);
    if (settings->notify != 0.0 && age > *nextNotice) {
        std::printf("%f seconds elapsed\n", age);
        std::fflush(stdout);
        *nextNotice += settings->notify;
    }
    if (settings->simMax > 0.0 && age >= settings->simMax) {
        std::printf("%f simulation seconds completed\n", settings->simMax);
        oxQuit(engine, settings, kExitNormal);
    }
}

void oxQuit(oxEngine *engine, oxRunSettings *settings, int status) {
    if (gStopNow) {
        std::printf("\n\nSimulation stopped by a second interrupt.\n");
        status = kExitInterrupted;
    }
    oxPauseTimer(engine);
    oxWriteGraphFiles(engine, stdout);
    double age = oxSimulatedTime(engine);
    if (age != 0.0) {
        double real = oxRealSeconds(engine);
        std::printf("%f simulated seconds elapsed\n", age);
        std::printf("%f real seconds elapsed\n", real);
        std::printf("%f simulated/real\n", age / real);
    }
    oxFreeZaEngine(engine);
    slFree(settings->simFile);
    settings->simFile = nullptr;
    std::fflush(stdout);
    std::exit(status);
}
