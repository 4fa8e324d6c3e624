// A run continued from an archive prints exactly what an uninterrupted run
// prints: the real binary runs a simulation for 2N iterations, and again for
// N iterations, archiving at the end, then restored with -l for N more. Both
// end by archiving; those final documents must be identical too, and every
// document written must be well-formed to xmllint.
#include <cstdio>
#include <string>

#include "tests/unit/archive/archive_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

using archivetest::TemporaryDirectory;

const char kClasses[] = R"(Root : Main {
+ variables:
    count, stop, save (int).
    x (double).
    trail (list).
    seen (hash).
    walker (object).
    name (string).
+ to init:
    x = 0.1.
    name = "w".
    walker = new Walker.
    autoIterate(walker).
+ to iterate:
    stop = getArgv(1).
    save = getArgv(2).
    count += 1.
    x = x * 1.1 + 0.2.
    push x onto trail.
    seen{ count } = x * x.
    name = "$name+".
    print count, (x * 1000000000000), seen{ count } * 1000000000000, name, (walker get-step).
    if count == save: writeXMLEngine("middle.xml").
    if count == stop: {
        writeXMLEngine("final.xml").
        endSimulation().
    }
}

Root : Walker {
+ variables:
    step (int).
    where (vector).
+ to iterate:
    step += 2.
    where += (0.1, 0.2, 0.3).
+ to get-step:
    return step.
}
)";

// Runs orvex in the directory; answers standard error (where print goes).
std::string run(const TemporaryDirectory &directory, const std::string &arguments) {
    std::string command =
        "cd '" + directory.path + "' && '" ORVEX_BINARY "' " + arguments + " 2>&1 >/dev/null";
    int status;
    std::string output = archivetest::commandOutput(command, &status);
    EXPECT_EQ(status, 0) << command;
    return output;
}

std::string read(const std::string &path) {
    char *text = slUtilReadFile(path.c_str());
    std::string contents = text ? text : "";
    slFree(text);
    return contents;
}

// Runs the simulation 2N iterations, then N, archived, restored with -l and
// run N more; the printed texts and the final archives must be the same.
void expectContinuation(const char *classes, int n) {
    TemporaryDirectory directory;
    FILE *file = std::fopen(directory.file("walk.tz").c_str(), "w");
    std::fputs(archivetest::simulation(classes).c_str(), file);
    std::fclose(file);
    std::string wholeCount = std::to_string(2 * n), half = std::to_string(n);

    std::string whole = run(directory, "-n 0 walk.tz " + wholeCount + " 0");
    std::string wholeFinal = read(directory.file("final.xml"));
    ASSERT_NE(whole.find("\n" + wholeCount + " "), std::string::npos) << whole;

    std::string firstHalf = run(directory, "-n 0 walk.tz " + half + " " + half);
    std::string middle = read(directory.file("middle.xml"));
    ASSERT_NE(middle.find("<int name=\"count\">" + half + "</int>"), std::string::npos) << middle;
    std::string secondHalf = run(directory, "-n 0 -l middle.xml walk.tz " + wholeCount + " 0");
    std::string splitFinal = read(directory.file("final.xml"));

    EXPECT_EQ(firstHalf + secondHalf, whole);
    EXPECT_EQ(splitFinal, wholeFinal);
    for (const std::string &document : {wholeFinal, middle, splitFinal})
        EXPECT_TRUE(archivetest::wellFormed(directory, document)) << document;
}

TEST(ContinuationTest, ArchivedAndRestoredRunPrintsWhatTheWholeRunPrints) {
    expectContinuation(kClasses, 6);
}

// A body falling under gravity, stepped by ODE: its archive method keeps the
// body's position and velocity, its dearchive method rebuilds the body there.
// The link's location is brought up to date at the start of each step, so
// after a world step it lags the body by one step; the body's position is
// that location plus one step of the current velocity, computed as the
// integrator computes it, so the restored body is the same to the last bit.
const char kFalling[] = R"(Root : Main {
+ variables:
    count, stop, save (int).
    ball (object).
+ to init:
    ball = new Ball.
    ball build.
    ball place at (0, 10, 0) velocity (1, 2, 0.5).
    autoIterate(ball).
+ to iterate:
    stop = getArgv(1).
    save = getArgv(2).
    count += 1.
    worldStep(0.05, 0.01).
    print count, (ball report).
    if count == save: writeXMLEngine("middle.xml").
    if count == stop: {
        writeXMLEngine("final.xml").
        endSimulation().
    }
}

Root : Ball {
+ variables:
    shape, link, body (pointer).
    where, speed (vector).
+ to build:
    shape = newSphere(1.0, 1.0).
    link = newLink(shape).
    body = addRoot(link).
    setPhysics(body, 1).
+ to place at p (vector) velocity v (vector):
    setLocation(body, p).
    setVelocity(body, v).
+ to report:
    return (getLocation(link)) * 1000000000.
+ to archive:
    speed = getVelocity(body).
    where = getLocation(link) + speed * 0.01.
    return 1.
+ to dearchive:
    self build.
    self place at where velocity speed.
    return 1.
}
)";

TEST(ContinuationTest, ABodySteppedByThePhysicsCarriesOnToTheLastBit) {
    expectContinuation(kFalling, 5);
}

}  // namespace
