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

TEST(ContinuationTest, ArchivedAndRestoredRunPrintsWhatTheWholeRunPrints) {
    TemporaryDirectory directory;
    FILE *file = std::fopen(directory.file("walk.tz").c_str(), "w");
    std::fputs(archivetest::simulation(kClasses).c_str(), file);
    std::fclose(file);

    std::string whole = run(directory, "-n 0 walk.tz 12 0");
    std::string wholeFinal = read(directory.file("final.xml"));
    ASSERT_NE(whole.find("\n12 "), std::string::npos) << whole;

    std::string firstHalf = run(directory, "-n 0 walk.tz 6 6");
    std::string middle = read(directory.file("middle.xml"));
    ASSERT_NE(middle.find("<int name=\"count\">6</int>"), std::string::npos) << middle;
    std::string secondHalf = run(directory, "-n 0 -l middle.xml walk.tz 12 0");
    std::string splitFinal = read(directory.file("final.xml"));

    EXPECT_EQ(firstHalf + secondHalf, whole);
    EXPECT_EQ(splitFinal, wholeFinal);
    for (const std::string &document : {wholeFinal, middle, splitFinal})
        EXPECT_TRUE(archivetest::wellFormed(directory, document)) << document;
}

}  // namespace
