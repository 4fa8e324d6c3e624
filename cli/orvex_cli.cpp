// The command-line runner. It reads the options, creates the engine, loads
// the simulation file (optionally with a saved archive) and iterates it until
// the simulation ends, the time limit is reached or the user quits at the
// interrupt prompt; then it prints timing statistics. It opens no window:
// what it draws (snapshots, movies, visions) is drawn offscreen, by the
// drawing module it loads the first time the simulation draws, and movies
// are written by the encoder module it loads for the first movie.
//
// The options, the console callbacks, the interrupt prompt and the
// statistics are shared with the windowed viewer (engine/frontend.h), which
// also lists the exit statuses.
#include "engine/frontend.h"

int main(int argc, char **argv) {
    oxRunSettings settings;
    oxLoadModulesOnDemand();
    int first = oxReadOptions(argc, argv, "cli/1.9.1", oxFrontEndOptions{}, &settings);
    oxEngine *engine = oxStartSimulation(argc, argv, first, 400, 400, &settings);
    double nextNotice = settings.notify;
    for (;;) {
        if (oxInterruptPending()) oxServeInterrupt(engine);
        if (oxShouldQuit()) break;
        int status = oxEngineIterate(engine);
        if (status < 0) oxQuit(engine, &settings, kExitError);
        if (status != 1) break;
        oxAfterIteration(engine, &settings, &nextNotice);
    }
    oxQuit(engine, &settings, kExitNormal);
}
