/*
 * Tests that a simulation written as XML comes back the same, down to the bits of its doubles. The
 * usual path loads a simulation from source, turns it into text, loads the same classes into a
 * second engine without running init, and fills that engine from the text. The second engine needs
 * matching classes, since the text carries class names and values but no definitions. Single
 * objects are also archived, then made anew in another engine or read into an existing instance.
 * Further tests give the reader handwritten documents, among them refused ones, an array that is
 * too long and lists nested 100000 deep.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "lang/archive/xml.h"
#include "lang/data.h"
#include "lang/evalHash.h"
#include "lang/evalList.h"
#include "tests/unit/archive/archive_fixture.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

using archivetest::ArchiveTest;
using archivetest::TemporaryDirectory;

// Every value type: the controller refers forward to a helper made later in
// the table, the helper back to the controller and depends on it.
const char kEverything[] = R"(@define UNUSED 0.
Controller Main.

NULL : Root {
+ variables:
    tag (string).
+ to archive: return 1.
+ to dearchive: return 1.
+ to destroy:
}

Root : Main {
+ variables:
    i (int).
    x (double).
    tiny (double).
    s (string).
    empty (string).
    v (vector).
    m (matrix).
    l (list).
    h (hash).
    lk (hash).
    d (data).
    p (pointer).
    ad (3 doubles).
    as (2 strings).
    ao (2 objects).
    helper (object).
    none (object).
+ to init:
    tag = "root level".
    i = -42.
    x = 0.1 + 0.2.
    tiny = 1 / 3.0.
    s = "q\" a' amp& lt< gt> \u00e9 \u65e5\u672c\ttab\nline".
    v = (0.1, -2.5, 1000000000000000000000.0).
    m = [ (1, 2, 3), (4, 5.5, 6), (7, 8, 0.7) ].
    l = { 1, 2.5, "", "x", { 3, { 4, { } } }, (1, 2, 3) }.
    h{ "ab" } = 1.
    h{ "ba" } = 2.
    h{ 7 } = { 1, "two" }.
    h{ 0.5 } = (1, 2, 3).
    lk{ { 1, "k" } } = "list key".
    ad[0] = 0.1.
    ad[2] = -0.0.
    as[1] = "second".
    helper = new Helper.
    ao[0] = helper.
    ao[1] = self.
+ to adopt:
    autoIterate(helper).
}

Root : Helper {
+ variables:
    back (object).
    nest (list).
+ to init:
    back = getController().
    nest = { { "a" }, { "b" } }.
    addDependency(back).
}
)";

// The two main helpers are the halves of a round trip: everything builds an engine holding a value
// of each type, and restore fills a fresh engine from the archive text.
class XMLArchiveTest : public ArchiveTest {
protected:
    // Loading runs Main's init, which creates the helper. The adopt method uses that helper, so it
    // has to be called after load.
    oxEngine *everything() {
        std::string source = kEverything;
        // The scanner has no \u escapes: put the UTF-8 bytes in directly.
        auto replace = [&](const char *from, const char *to) {
            for (size_t at; (at = source.find(from)) != std::string::npos;)
                source.replace(at, std::strlen(from), to);
        };
        replace("\\u00e9", "\xc3\xa9");
        replace("\\u65e5", "\xe6\x97\xa5");
        replace("\\u672c", "\xe6\x9c\xac");
        replace("\\t", "\t");
        replace("\\n", "\n");
        oxEngine *engine = load(source);
        zaInstance *main = engine->controller;
        call(main, "adopt");
        // The leading zero byte belongs to the value, so the length has to come from the count and
        // not from a terminator. In the archive these bytes read 00abff.
        static const unsigned char bytes[] = {0, 171, 255};
        zaEval data = langtestData(bytes, 3);
        set(main, "d", data);
        zaUnretainEval(&data);
        return engine;
    }

    static zaEval langtestData(const unsigned char *bytes, int length) {
        zaEval value = zaNullEval();
        value.type = AT_DATA;
        value.values.dataValue = zaNewData(bytes, length);
        return value;
    }

    // A second engine with the same classes, restored from `text`.
    oxEngine *restore(const std::string &text) {
        // The source goes in with its escape placeholders unchanged. They stand only in Main's
        // init, which does not run when load is given false, so the right text of s can come from
        // the archive alone.
        oxEngine *engine = load(kEverything, false);
        std::string messages;
        // The string is declared before the capture and so outlives it. The check below is an
        // EXPECT because an ASSERT can only be used in a function returning void.
        orvextest::MessageCapture capture(messages);
        EXPECT_EQ(zaXMLInitSimulationFromString(engine, text.c_str()), 0) << messages;
        return engine;
    }
};

TEST_F(XMLArchiveTest, DoublesAreWrittenShortestAndReadBackToTheSameBits) {
    struct Case {
        double value;
        const char *text;
    };
    // Shortest means fewest digits, not fewest characters: 100000 stays written out although 1e+05
    // is shorter, while 1e16 gets an exponent. The sum 0.1 + 0.2 needs 17 digits, since 0.3 names
    // a different double.
    const Case cases[] = {
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e300, "1e+300"},
        {100000, "100000"},
        {1e16, "1e+16"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {5e-324, "5e-324"},
        {DBL_MAX, "1.7976931348623157e+308"},
        {123456789.125, "123456789.125"},
    };
    for (const Case &c : cases) {
        std::string text;
        zaXMLAppendDouble(text, c.value);
        EXPECT_EQ(text, c.text);
        double back = std::strtod(text.c_str(), nullptr);
        // The bits are compared because -0.0 == 0.0 would hold even if the sign were lost.
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text;
    }
    // Random bit patterns: never more than 17 significant digits, always the same bits back.
    uint64_t state = 88172645463325252ull;
    // An xorshift generator with a fixed start gives the same bit patterns on each run. Its state
    // starts nonzero and therefore cannot become zero. Patterns for infinity and NaN are skipped
    // but still use up a round.
    for (int n = 0; n < 20000; n++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double value;
        std::memcpy(&value, &state, sizeof value);
        if (!std::isfinite(value)) continue;
        std::string text;
        zaXMLAppendDouble(text, value);
        double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &value, sizeof back), 0) << text;
        int digits = 0;
        for (char c : text) {
            if (c == 'e') break;
            digits += c >= '0' && c <= '9';
        }
        // Leading zeros of a fixed-point fraction ("0.000123") are not significant.
        size_t firstNonZero = text.find_first_of("123456789");
        size_t zerosBefore = 0;
        // For 0.000123 the loop above counts 7 digits, 4 zeros stand before the 1, and 3
        // significant digits remain. For a zero value find_first_of returns npos, and the test on
        // text.size() ends this loop.
        for (size_t k = 0; k < firstNonZero && k < text.size(); k++) zerosBefore += text[k] == '0';
        ASSERT_LE(digits - static_cast<int>(zerosBefore), 17) << text;
    }
}

TEST_F(XMLArchiveTest, StringEncodingEscapesTheFiveCharactersAndKeepsTextXMLCanCarry) {
    struct Case {
        const char *text;
        const char *encoded;
    };
    // A carriage return becomes a character reference because an XML parser turns a literal one
    // into a line feed. The control character 0x07 is not allowed in XML 1.0, so it becomes
    // U+FFFD, the bytes ef bf bd. Invalid UTF-8 is replaced byte by byte: c0 af gives two
    // replacement characters.
    const Case cases[] = {
        {"\"'&<>", "&quot;&apos;&amp;&lt;&gt;"},
        {"plain \xc3\xa9\xe6\x97\xa5 \t\n", "plain \xc3\xa9\xe6\x97\xa5 \t\n"},
        {"cr\r", "cr&#13;"},
        {"bell\x07", "bell\xef\xbf\xbd"},
        {"latin1 \xe9!", "latin1 \xef\xbf\xbd!"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"", ""},
    };
    for (const Case &c : cases) {
        char *encoded = zaXMLEncodeString(c.text);
        EXPECT_STREQ(encoded, c.encoded) << c.text;
        slFree(encoded);
    }
}

TEST_F(XMLArchiveTest, SimulationRoundTripIsByteIdenticalAndKeepsEveryValue) {
    TemporaryDirectory directory;
    oxEngine *original = everything();
    std::string first = zaXMLSimulationText(original);
    EXPECT_TRUE(archivetest::wellFormed(directory, first)) << first;
    EXPECT_NE(first.find("<float name=\"x\">0.30000000000000004</float>"), std::string::npos);
    EXPECT_NE(first.find("<data name=\"d\">00abff</data>"), std::string::npos);
    // The hash's keys in bucket order (byte sums 7, 195, 195, 287), the newer of
    // the two keys sharing a bucket first.
    size_t h = first.find("<hash name=\"h\">");
    // Both "ab" and "ba" sum to 97 + 98 = 195, and the double 0.5 is 0x3fe0000000000000, giving 63
    // + 224 = 287. The searches start at the hash so that equal values earlier in the text are not
    // picked up.
    size_t seven = first.find(">7</int>", h), ba = first.find(">ba</string>", h),
           ab = first.find(">ab</string>", h), half = first.find(">0.5</float>", h);
    // The value npos is the largest size_t, so once half is known to be found, a missing key
    // before it breaks the chain of comparisons below.
    ASSERT_NE(half, std::string::npos) << first;
    EXPECT_LT(h, seven);
    EXPECT_LT(seven, ba);
    EXPECT_LT(ba, ab);
    EXPECT_LT(ab, half);

    oxEngine *restored = restore(first);
    std::string second = zaXMLSimulationText(restored);
    // Equal text also covers values that are not looked at one by one below, such as the matrix,
    // the nested lists and both hashes.
    EXPECT_EQ(first, second);

    zaInstance *before = original->controller, *after = restored->controller;
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(after->object->name, "Main");
    for (const char *name : {"x", "tiny"}) {
        double a = doubleOf(before, name), b = doubleOf(after, name);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << name;
    }
    EXPECT_EQ(intOf(after, "i"), -42);
    EXPECT_EQ(stringOf(after, "s"), stringOf(before, "s"));
    // The variable tag belongs to Root, so it lives in the super instance and not in Main's own
    // level.
    EXPECT_EQ(stringOf(after->superInstance, "tag"), "root level");
    // References forward and backward, and the dependency.
    zaInstance *helper = objectOf(after, "helper");
    ASSERT_NE(helper, nullptr);
    EXPECT_STREQ(helper->object->name, "Helper");
    EXPECT_EQ(objectOf(helper, "back"), after);
    EXPECT_EQ(objectOf(after, "none"), nullptr);
    ASSERT_NE(zaRare(helper).dependencies, nullptr);
    EXPECT_EQ(zaRare(helper).dependencies->data, after);
    EXPECT_EQ(restored->instanceCount, 2);
    // No init ran: the helper made by Main's init is the restored one only.
    EXPECT_EQ(first.find("class=\"Helper\""), first.rfind("class=\"Helper\""));
}

TEST_F(XMLArchiveTest, ArchivesWrittenWithSixteenDigitsStillRead) {
    oxEngine *original = everything();
    std::string text = zaXMLSimulationText(original);
    const std::string from = "<float name=\"x\">0.30000000000000004</float>";
    // With 16 digits the text no longer names the double 0.1 + 0.2 and parses as 0.3, the
    // neighbour just below it. The reader is expected to take the text at its word.
    text.replace(text.find(from), from.size(), "<float name=\"x\">0.3000000000000000</float>");
    oxEngine *restored = restore(text);
    EXPECT_EQ(doubleOf(restored->controller, "x"), 0.3);
}

TEST_F(XMLArchiveTest, ADependencyOnALaterInstanceMovesItAheadInTheTable) {
    const std::string source = archivetest::simulation(R"(Root : Main {
+ variables:
    helper (object).
+ to init:
    helper = new Helper.
+ to adopt:
    autoIterate(helper).
    addDependency(helper).
    helper watch-main.
}
Root : Helper {
+ variables:
    seen (int).
+ to watch-main:
    addObserver(getController(), "ping", "heard").
+ to heard:
    seen += 1.
}
)");
    oxEngine *original = load(source);
    call(original->controller, "adopt");
    // In the running engine the controller still stands first. The order changes in the text that
    // is written, and so in the engine restored from it.
    ASSERT_STREQ(oxInstanceAt(original, 0)->instance->object->name, "Main");
    std::string text = zaXMLSimulationText(original);
    // The helper is written first, and the controller's observers block is there.
    EXPECT_LT(text.find("class=\"Helper\""), text.find("class=\"Main\""));
    EXPECT_NE(text.find("<notification name=\"ping\"/>"), std::string::npos);

    oxEngine *restored = load(source, false);
    {
        orvextest::MessageCapture quiet;
        ASSERT_EQ(zaXMLInitSimulationFromString(restored, text.c_str()), 0) << quiet.text;
    }
    ASSERT_EQ(restored->instanceCount, 2);
    EXPECT_STREQ(oxInstanceAt(restored, 0)->instance->object->name, "Helper");
    EXPECT_STREQ(oxInstanceAt(restored, 1)->instance->object->name, "Main");
    zaInstance *main = restored->controller;
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->object->name, "Main");
    ASSERT_NE(zaRare(main).dependencies, nullptr);
    EXPECT_EQ(zaRare(main).dependencies->data, objectOf(main, "helper"));
    // Observers are written but not restored.
    EXPECT_EQ(zaRare(main).observers, nullptr);
    EXPECT_EQ(zaXMLSimulationText(restored).find("<observers>"), std::string::npos);
}

// The tests make the nodes themselves. A peer is an ordinary object variable, whereas dependencies
// are added from C++, so the two kinds of link can be set up independently.
const std::string kPair = archivetest::simulation(R"(Root : Main {
+ variables:
    a (object).
}
Root : Node {
+ variables:
    value (double).
    peer (object).
    label (string).
}
)");

TEST_F(XMLArchiveTest, DearchiveResolvesForwardReferencesAndKeepsTheController) {
    oxEngine *source = load(kPair);
    zaObject *node = zaFindObject(source->objects, "Node");
    zaInstance *a = zaNewInstance(node), *b = zaNewInstance(node);
    set(a, "value", zaDoubleEval(0.1));
    set(b, "value", zaDoubleEval(0.2));
    set(a, "peer", zaEval{AT_INSTANCE, 0, {.instanceValue = b}});
    set(b, "peer", zaEval{AT_INSTANCE, 0, {.instanceValue = a}});
    // The dependency brings b into a's archive and puts it first. When b is read, its peer a has
    // not been read yet, so that reference has to be completed later.
    zaAddDependency(a, b);
    oxAddObjectToEngine(source, a);
    oxAddObjectToEngine(source, b);
    std::string text = zaXMLObjectText(a, 0);

    oxEngine *target = load(kPair);
    zaInstance *controller = target->controller;
    zaInstance *copy;
    {
        orvextest::MessageCapture quiet;
        copy = zaXMLDearchiveObjectFromString(target, text.c_str());
    }
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(target->controller, controller);
    EXPECT_EQ(doubleOf(copy, "value"), 0.1);
    zaInstance *peer = objectOf(copy, "peer");
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(doubleOf(peer, "value"), 0.2);
    EXPECT_EQ(objectOf(peer, "peer"), copy);
    // These are the controller that was there before and the two restored nodes.
    EXPECT_EQ(target->instanceCount, 3);
}

TEST_F(XMLArchiveTest, MutualDependenciesAreWrittenOnceEachDependencyFirst) {
    oxEngine *engine = load(kPair);
    zaObject *node = zaFindObject(engine->objects, "Node");
    zaInstance *a = zaNewInstance(node), *b = zaNewInstance(node);
    set(a, "label", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("A")}});
    set(b, "label", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("B")}});
    // The two dependencies form a cycle. Starting at a, b is written first as its dependency; b's
    // own dependency leads back to a, which must not start another round.
    zaAddDependency(a, b);
    zaAddDependency(b, a);
    oxAddObjectToEngine(engine, a);
    oxAddObjectToEngine(engine, b);
    std::string text = zaXMLObjectText(a, 0);
    size_t first = text.find("<string name=\"label\">B</string>");
    size_t second = text.find("<string name=\"label\">A</string>");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(text.find("<string name=\"label\">B</string>", first + 1), std::string::npos);
    EXPECT_EQ(text.find("<string name=\"label\">A</string>", second + 1), std::string::npos);
}

TEST_F(XMLArchiveTest, ReadIntoTakesTheLastDataInstanceOfTheDocument) {
    oxEngine *engine = load(kPair);
    zaObject *node = zaFindObject(engine->objects, "Node");
    zaInstance *a = zaNewInstance(node), *b = zaNewInstance(node), *target = zaNewInstance(node);
    set(a, "value", zaDoubleEval(1.5));
    set(a, "label", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("mine")}});
    set(b, "value", zaDoubleEval(-7));
    zaAddDependency(a, b);
    set(target, "label", zaEval{AT_STRING, 1, {.stringValue = const_cast<char *>("old")}});
    // With 1 as the second argument the text has no dependencies element, but b's data still comes
    // first. Taking b's part would give target the value -7, so 1.5 shows that the last instance
    // counts.
    std::string text = zaXMLObjectText(a, 1);
    EXPECT_EQ(text.find("<dependencies>"), std::string::npos);
    EXPECT_LT(text.find("-7"), text.find("1.5"));
    EXPECT_EQ(zaXMLReadObjectFromString(target, text.c_str()), 0);
    EXPECT_EQ(doubleOf(target, "value"), 1.5);
    EXPECT_EQ(stringOf(target, "label"), "mine");
    // These instances were not added to the engine, so the test frees them itself, after marking
    // each level up the super chain as released.
    for (zaInstance *instance : {a, b, target}) {
        for (zaInstance *level = instance; level; level = level->superInstance) level->status = IS_RELEASED;
        zaFreeInstanceHierarchy(instance, 0);
    }
}

TEST_F(XMLArchiveTest, HostileAndBrokenDocumentsAreRefused) {
    struct Case {
        const char *what;
        const char *document;
        const char *message;
    };
    // Each message is searched for as a part of the output, since a general error line is printed
    // as well. The undefined entity has its own case because a parser that does not read an
    // external DTD may pass over such a reference without an error. In the last case the document
    // is well formed and Main exists, but controllerIndex 5 matches no instance.
    const Case cases[] = {
        {"entity amplification",
         "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<engine controllerIndex=\"0\">&b;</engine>",
         "declares entities"},
        {"external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<engine controllerIndex=\"0\">&x;</engine>",
         "declares entities"},
        {"external parameter entity",
         "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><engine/>",
         "declares entities"},
        {"undefined entity after an external DTD",
         "<?xml version=\"1.0\"?><!DOCTYPE zamoEngine SYSTEM \"zamoEngine.dtd\"><engine>&nope;</engine>",
         "undefined entity"},
        {"malformed", "<engine controllerIndex=\"0\"><instance class=\"Main\" index=\"0\"></engine>",
         "Error at line 1"},
        {"unknown class", "<engine controllerIndex=\"0\"><instance class=\"Nope\" index=\"0\"/></engine>",
         "archive contains an instance of unknown class \"Nope\"\nmismatch between simulation file and XML "
         "archive"},
        {"array for a plain variable",
         "<engine controllerIndex=\"0\"><instance class=\"Main\" index=\"0\"><variables>"
         "<class name=\"Main\" version=\"1\" index=\"0\"><array name=\"a\"><int name=\"\">1</int></array>"
         "</class></variables></instance></engine>",
         "which is not one"},
        {"no controller", "<engine controllerIndex=\"5\"><instance class=\"Main\" index=\"0\"/></engine>",
         "no instance of the archive is its controller"},
    };
    for (const Case &c : cases) {
        // Each case gets a new engine, because a failed load can leave adopted instances behind.
        oxEngine *engine = load(kPair, false);
        orvextest::MessageCapture capture;
        EXPECT_EQ(zaXMLInitSimulationFromString(engine, c.document), -1) << c.what;
        EXPECT_NE(capture.text.find(c.message), std::string::npos) << c.what << ": " << capture.text;
        EXPECT_NE(capture.text.find("Error loading archived simulation"), std::string::npos) << c.what;
        // What the engine adopted before the failure stays whole; only the
        // instances it never adopted are freed.
        for (int i = 0; const oxInstanceEntry *entry = oxInstanceAt(engine, i); i++)
            EXPECT_EQ(entry->instance->status, IS_ACTIVE) << c.what;
    }
}

TEST_F(XMLArchiveTest, ExtraArrayElementsAreIgnoredWithoutTouchingOtherVariables) {
    const char source[] = R"(@define UNUSED 0.
Controller Main.
NULL : Main {
+ variables:
    a (2 ints).
    after (int).
+ to archive: return 1.
+ to dearchive: return 1.
+ to destroy:
}
)";
    oxEngine *engine = load(source, false);
    // The array has room for the elements 1 and 2. The elements 3 and 4 are dropped with a
    // warning, the load still succeeds, and reading goes on with the next variable, which gets 9.
    const char document[] =
        "<engine controllerIndex=\"0\"><instance class=\"Main\" index=\"0\"><variables>"
        "<class name=\"Main\" version=\"1\" index=\"0\"><array name=\"a\"><int name=\"\">1</int><int "
        "name=\"\">2</int>"
        "<int name=\"\">3</int><int name=\"\">4</int></array><int name=\"after\">9</int></class></variables>"
        "</instance></engine>";
    orvextest::MessageCapture capture;
    ASSERT_EQ(zaXMLInitSimulationFromString(engine, document), 0) << capture.text;
    EXPECT_NE(capture.text.find("more elements than array \"a\""), std::string::npos);
    EXPECT_EQ(intOf(engine->controller, "after"), 9);
}

TEST_F(XMLArchiveTest, AFileIsReplacedWholeAndAFailedWriteLeavesTheOldOne) {
    TemporaryDirectory directory;
    oxEngine *engine = everything();
    std::string path = directory.file("sim.xml");
    ASSERT_EQ(zaXMLWriteSimulationToFile(path.c_str(), engine), 0);
    std::string first = zaXMLSimulationText(engine);
    // The target is a directory: the rename fails, nothing is left behind.
    std::string blocked = directory.file("blocked");
    // A rename cannot put a regular file in the place of a directory, so the write fails at its
    // last step, when the new content has already been written under another name.
    ASSERT_EQ(std::system(("mkdir '" + blocked + "' && touch '" + blocked + "/keep'").c_str()), 0);
    {
        orvextest::MessageCapture capture;
        EXPECT_EQ(zaXMLWriteSimulationToFile(blocked.c_str(), engine), -1);
        EXPECT_NE(capture.text.find("error writing file"), std::string::npos) << capture.text;
    }
    int status;
    // A temporary file left over in the directory would show up here as a third name.
    EXPECT_EQ(archivetest::commandOutput("ls '" + directory.path + "'", &status), "blocked\nsim.xml\n");
    char *written = slUtilReadFile(path.c_str());
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(std::string(written), first);
    slFree(written);
}

}  // namespace

namespace {

using archivetest::ArchiveTest;

const std::string kNest = archivetest::simulation(R"(Root : Main {
+ variables:
    l (list).
}
)");

TEST_F(ArchiveTest, DeepNestsRestoreAndArchiveInLinearSpaceAndCyclesEnd) {
    // The depth is large enough for quadratic growth to stand out. The limit checked below is 200
    // bytes a level, or 20 million in all, while indentation growing by one space a level would
    // need about 5 billion.
    const int depth = 100000;
    std::string document =
        "<engine controllerIndex=\"0\"><instance class=\"Main\" index=\"0\"><variables>"
        "<class name=\"Main\" version=\"1\" index=\"0\"><list name=\"l\">";
    for (int i = 0; i < depth; i++) document += "<list name=\"\">";
    // These close the unnamed lists; the list l itself is closed by the string added next.
    for (int i = 0; i < depth; i++) document += "</list>";
    document +=
        "</list></class><class name=\"Root\" version=\"1\" index=\"1\"/></variables></instance></engine>";
    oxEngine *engine = load(kNest, false);
    {
        orvextest::MessageCapture capture;
        ASSERT_EQ(zaXMLInitSimulationFromString(engine, document.c_str()), 0) << capture.text;
    }
    std::string text = zaXMLSimulationText(engine);
    // Each level is two lines; indentation stops growing, so the text stays
    // linear in the depth instead of depth * depth / 2 bytes of spaces.
    EXPECT_LT(text.size(), static_cast<size_t>(depth) * 200);
    EXPECT_NE(text.find("<list name=\"\">"), std::string::npos);

    // A list that contains itself: the inner occurrence is written empty.
    zaInstance *main = engine->controller;
    zaEval list;
    zaLoadVariable(address(main, "l"), AT_LIST, &list, main);
    // While the list holds itself, its reference count cannot fall to zero, so the element has to
    // be popped before the last references are dropped.
    zaEvalListAppend(list.values.listValue, &list);
    orvextest::MessageCapture capture;
    std::string cyclic = zaXMLSimulationText(engine);
    EXPECT_NE(capture.text.find("warning: list \"\" contains itself; its inner occurrence is archived empty"),
              std::string::npos)
        << capture.text;
    zaEval popped;
    zaEvalListPop(list.values.listValue, &popped);  // breaks the cycle again
    zaUnretainEval(&popped);
    zaUnretainEval(&list);
    // The self-reference adds one empty list to the text and not a second copy of the whole nest,
    // so a small fixed allowance is enough.
    EXPECT_LT(cyclic.size(), text.size() + 200);
}

}  // namespace
