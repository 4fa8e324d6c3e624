/*
 * Tests moving an instance's variables in bulk: packed into bytes and a file, read back into
 * another instance, mixed from two parents, and copied directly. The fixture loads a small
 * simulation whose classes Genome and Other have identical variables, while Smaller has one.
 * Instances are filled from a base number, so a value found in a target tells which donor it came
 * from. What moves is the part of storage that the class itself adds; inherited variables and
 * object references stay with the target, and strings and lists move only in a direct copy.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lang/archive/genetic.h"
#include "lang/dataObject.h"
#include "lang/evalList.h"
#include "tests/unit/archive/archive_fixture.h"

namespace {

using archivetest::ArchiveTest;
using archivetest::TemporaryDirectory;

// Two classes with the same variables, so the same storage size.
const char kGenomeBody[] = R"( {
+ variables:
    a (double).
    b (double).
    w (vector).
    g (4 doubles).
    n (int).
    s (string).
    l (list).
    o (object).
}
)";

// GENOME is a placeholder that SetUp swaps for two class definitions before loading. Root carries
// one double that the classes below it inherit, which gives the tests a variable outside a class's
// own part.
const char kGenes[] = R"(@define UNUSED 0.
Controller Main.
NULL : Root {
+ variables:
    inherited (double).
+ to destroy:
}
Root : Main {
}
GENOME
Root : Smaller {
+ variables:
    a (double).
}
)";

class GeneticTest : public ArchiveTest {
protected:
    // Genome and Other get the same body, so a check on storage size cannot tell them apart and
    // the class itself has to decide. The 6 is the length of the word GENOME. The class lookup
    // needs the engine that load returns.
    void SetUp() override {
        std::string source = kGenes;
        source.replace(source.find("GENOME"), 6,
                       std::string("Root : Genome") + kGenomeBody + "Root : Other" + kGenomeBody);
        engine = load(source);
        genome = zaFindObject(engine->objects, "Genome");
    }

    zaInstance *make(const char *className = "Genome") {
        zaInstance *instance = zaNewInstance(zaFindObject(engine->objects, className));
        oxAddObjectToEngine(engine, instance);
        return instance;
    }

    // With base 3, a is 3.1, b is 3.2, w is (3, 4, 5), n is 3 and g is 13, 14, 15, 16. The string,
    // list and object variables are left alone.
    static void fill(zaInstance *instance, double base) {
        set(instance, "a", zaDoubleEval(base + 0.1));
        set(instance, "b", zaDoubleEval(base + 0.2));
        set(instance, "w", zaVectorEval(slVector{base, base + 1, base + 2}));
        set(instance, "n", zaIntEval(static_cast<int>(base)));
        double *g = reinterpret_cast<double *>(address(instance, "g"));
        for (int i = 0; i < 4; i++) g[i] = base + 10 + i;
    }

    // Inherited variables come first in the storage, so the level's own part runs from
    // inheritedDataSize up to dataSize. The result is a copy that can be compared after a later
    // call.
    static std::vector<unsigned char> ownBytes(zaInstance *level) {
        const zaObject *object = level->object;
        return {level->variableStorage + object->inheritedDataSize,
                level->variableStorage + object->dataSize};
    }

    oxEngine *engine = nullptr;
    zaObject *genome = nullptr;
};

TEST_F(GeneticTest, BinaryObjectFileRoundTripsNumbersExactly) {
    TemporaryDirectory directory;
    zaInstance *from = make(), *to = make();
    fill(from, 3);
    set(from, "s", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("theirs")}});
    set(to, "s", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("mine")}});
    std::string path = directory.file("genome.obj");
    std::vector<unsigned char> packed = zaPackObject(from);
    {
        orvextest::MessageCapture capture;
        EXPECT_EQ(zaWriteObject(from, path.c_str()), static_cast<int>(packed.size()));
        EXPECT_EQ(capture.text, "saving instance of Genome to \"" + path + "\"\n");
    }
    // A packed object is a 16-byte header, the class name without a terminator, and the class's
    // own variables.
    ASSERT_EQ(packed.size(),
              16 + std::strlen("Genome") + static_cast<size_t>(genome->dataSize - genome->inheritedDataSize));
    EXPECT_EQ(zaReadObject(to, path.c_str()), 0);
    EXPECT_EQ(doubleOf(to, "a"), 3.1);
    EXPECT_EQ(doubleOf(to, "b"), 3.2);
    EXPECT_EQ(intOf(to, "n"), 3);
    EXPECT_EQ(reinterpret_cast<double *>(address(to, "g"))[3], 16.0);
    // Reference slots keep the target's own values.
    EXPECT_EQ(stringOf(to, "s"), "mine");
}

TEST_F(GeneticTest, CorruptFilesFailWithTheirMessageAndLeaveTheTargetUnchanged) {
    zaInstance *from = make(), *to = make();
    fill(from, 1);
    fill(to, 50);
    std::vector<unsigned char> good = zaPackObject(from);
    std::vector<unsigned char> other = zaPackObject(make("Other"));
    std::vector<unsigned char> smaller = zaPackObject(make("Smaller"));
    // Changes one byte in a copy of the good file, so each edited case is wrong in a single place.
    // The offsets used show the header's order: data length at 0, name length at 4, version at 8,
    // identification number at 12.
    auto edit = [&](size_t at, unsigned char byte) {
        std::vector<unsigned char> bytes = good;
        bytes[at] = byte;
        return bytes;
    };
    std::vector<unsigned char> truncated(good.begin(), good.end() - 5);
    std::vector<unsigned char> longer = good;
    longer.push_back(0);
    struct Case {
        const char *what;
        std::vector<unsigned char> bytes;
        const char *message;
    };
    // The numbers in the messages follow from little-endian header fields. Byte 7 set to 0x7f
    // turns the name length 6 into 0x7f000006, which is 2130706438. Byte 4 set to 200 asks for 16
    // + 200 + 96 = 312 bytes, where the file has 16 + 6 + 96 = 118.
    const Case cases[] = {
        {"empty", {}, "load failed: corrupt class input file -- file is shorter than its header\n"},
        {"bad magic", edit(12, 0),
         "load failed: corrupt class input file -- invalid identification number\n"},
        {"version", edit(8, 2), "load failed: class data file saved with incompatible format\n"},
        {"lying data length", edit(0, 0xff),
         "load failed: data size mismatch between saved object and target object\n"},
        {"smaller class", smaller,
         "load failed: data size mismatch between saved object and target object\n"},
        {"name without end", edit(7, 0x7f),
         "load failed: corrupt class input file -- class name length 2130706438 out of range\n"},
        {"name past the end", edit(4, 200),
         "load failed: corrupt class input file -- file is truncated (118 of 312 bytes)\n"},
        {"truncated", truncated, "load failed: corrupt class input file -- file is truncated"},
        {"trailing bytes", longer,
         "load failed: corrupt class input file -- bytes past the end of the object\n"},
        {"other class", other, "load failed: cannot load data from class \"Other\" into class \"Genome\"\n"},
    };
    std::vector<unsigned char> before = ownBytes(to);
    for (const Case &c : cases) {
        orvextest::MessageCapture capture;
        EXPECT_EQ(zaUnpackObject(to, c.bytes.data(), c.bytes.size()), -1) << c.what;
        // This matches a prefix, because the truncated case leaves out the byte counts that
        // follow.
        EXPECT_EQ(capture.text.rfind(c.message, 0), 0u) << c.what << ": " << capture.text;
        EXPECT_EQ(ownBytes(to), before) << c.what;
    }
}

TEST_F(GeneticTest, CrossoverSplitsAtTheDrawnPointAndKeepsReferences) {
    zaInstance *p1 = make(), *p2 = make(), *child = make();
    fill(p1, 1);
    fill(p2, 2);
    set(child, "s", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("child")}});
    // Genes: the own variables after the first ("super"): a, b, w, the four
    // elements of g, n, s, l, o. Units taken from the first donor for each
    // crossover point: a plain variable at the point starts the second
    // donor's part, an array holding the point splits after that many
    // elements.
    const int fromFirst[12] = {11, 0, 1, 2, 4, 5, 6, 7, 7, 8, 9, 0};
    for (unsigned seed = 1; seed < 60; seed++) {
        // Crossover draws from the same generator, so seeding again before the call makes it
        // repeat the two draws taken here. The order matters: the low bit of the first draw picks
        // the first donor, and the second draw modulo 12 is the point.
        srandom(seed);
        long r = random();
        long c = random() % 12;
        zaInstance *first = r & 1 ? p2 : p1;
        srandom(seed);
        ASSERT_EQ(zaObjectSimpleCrossover(p1, p2, child), 0);
        // The bases are 1 and 2, so 3 - firstBase is the other one. For c = 5 with p2 as first
        // donor, units 0 to 4 come from p2 and the rest from p1: g becomes 12, 13, 13, 14 and n is
        // 1.
        double firstBase = first == p1 ? 1 : 2, secondBase = 3 - firstBase;
        auto from = [&](int unit) { return unit < fromFirst[c] ? firstBase : secondBase; };
        EXPECT_EQ(doubleOf(child, "a"), from(0) + 0.1) << "c = " << c;
        EXPECT_EQ(doubleOf(child, "b"), from(1) + 0.2) << "c = " << c;
        EXPECT_EQ(reinterpret_cast<const double *>(address(child, "w"))[0], from(2)) << "c = " << c;
        const double *g = reinterpret_cast<const double *>(address(child, "g"));
        for (int i = 0; i < 4; i++) EXPECT_EQ(g[i], from(3 + i) + 10 + i) << "c = " << c << " i = " << i;
        EXPECT_EQ(intOf(child, "n"), static_cast<int>(from(7))) << "c = " << c;
        EXPECT_EQ(stringOf(child, "s"), "child");
    }
    orvextest::MessageCapture capture;
    EXPECT_EQ(zaObjectSimpleCrossover(p1, make("Other"), child), -1);
    EXPECT_EQ(capture.text, "Crossover instances must be of same class\n");
}

TEST_F(GeneticTest, InstanceCopyCopiesOwnValuesAndKeepsReferencesItDoesNotCopy) {
    zaInstance *from = make(), *to = make(), *somebody = make();
    fill(from, 4);
    set(from, "inherited", zaDoubleEval(99));
    set(from, "s", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("text")}});
    zaEvalList *inner = zaNewEvalList();
    zaEvalList *list = zaNewEvalList();
    zaEval number = zaIntEval(5);
    zaEvalListAppend(list, &number);
    zaEval innerValue{AT_LIST, 0, {.listValue = inner}};
    zaEvalListAppend(list, &innerValue);
    // The local references are given up once the outer list and the instance hold the lists. From
    // then on, list and inner serve only as addresses to compare with.
    zaUnretainEvalList(inner);
    set(from, "l", zaEval{AT_LIST, 0, {.listValue = list}});
    zaUnretainEvalList(list);
    set(from, "o", zaEval{AT_INSTANCE, 0, {.instanceValue = from}});
    set(to, "o", zaEval{AT_INSTANCE, 0, {.instanceValue = somebody}});

    EXPECT_EQ(zaDataCopyObject(from, to), 0);
    EXPECT_EQ(doubleOf(to, "b"), 4.2);
    EXPECT_EQ(doubleOf(to, "inherited"), 0);  // inherited variables are not copied
    EXPECT_EQ(stringOf(to, "s"), "text");
    EXPECT_EQ(objectOf(to, "o"), somebody);
    zaEval copied;
    zaLoadVariable(address(to, "l"), AT_LIST, &copied, to);
    // The outer list must be a new one, so that appending to one instance's list leaves the
    // other's alone.
    ASSERT_NE(copied.values.listValue, list);
    EXPECT_EQ(zaCountEvalList(copied.values.listValue), 2);
    zaEval second;
    zaDoEvalListIndex(copied.values.listValue, 1, &second);
    EXPECT_EQ(second.values.listValue, inner);  // nested lists are shared
    zaUnretainEval(&second);
    zaUnretainEval(&copied);
    EXPECT_EQ(zaDataCopyObject(from, make("Other")), -1);
}

}  // namespace
