// The file functions through the registry, as scripts call them: where names
// lead for writing, appending and reading, lines (long ones in pieces, line
// ends of every kind), whole-file reads, and the messages of null and closed
// files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lang/data.h"
#include "lang/functions/zamoFuncsFile.h"
#include "tests/unit/funcs/funcs_fixture.h"
#include "util/handle.h"

namespace {

namespace fs = std::filesystem;
using langtest::captured;
using langtest::MessageCapture;

// Opens, writes, reads and closes real files through the registered functions and compares the
// bytes on disk with what went in. Each test has its own temporary directory, set as the engine's
// output path, and TearDown removes it with its contents. Files pass between the calls as plain
// handle numbers, which the helpers wrap into script values; 0 stands for no file. The tests write
// their input with the standard library, not with the functions under test, so that reading and
// writing are checked separately.
class FileFuncs : public FuncsTest {
protected:
    void SetUp() override {
        FuncsTest::SetUp();
        caller = instanceOf(base);
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal; afterwards it holds the real directory name.
        char pattern[] = "/tmp/orvex-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        output = pattern;
        oxSetEngineIOPath(engine, output.c_str());
    }
    void TearDown() override {
        FuncsTest::TearDown();
        fs::remove_all(output);
    }

    // Binary mode keeps line ends and zero bytes as they are, so the comparison is byte for byte.
    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const fs::path &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    // Opens with the named function and answers the file handle (0 for none).
    uint32_t open(const char *function, const std::string &name) {
        EXPECT_EQ(callNamed(function, {zaTestText(name.c_str())}, caller), 1);
        EXPECT_EQ(result.type, AT_POINTER);
        return result.values.handleValue;
    }
    static zaEval file(uint32_t handle) { return {AT_POINTER, 0, {.handleValue = handle}}; }

    // What readLine answers, or "<failed>".
    std::string readLine(uint32_t handle) {
        if (callNamed("readLine", {file(handle)}, caller) != 1) return "<failed>";
        return result.values.stringValue;
    }
    void writeString(uint32_t handle, const char *text) {
        EXPECT_EQ(callNamed("writeString", {file(handle), zaTestText(text)}, caller), 1);
    }
    void close(uint32_t handle) { EXPECT_EQ(callNamed("closeFile", {file(handle)}, caller), 1); }

    zaInstance *caller = nullptr;
    std::string output;
};

TEST_F(FileFuncs, RelativeNamesAreWrittenIntoTheOutputDirectoryAbsoluteOnesWhereTheySay) {
    uint32_t relative = open("openFileForWriting", "relative.txt");
    ASSERT_NE(relative, 0u);
    writeString(relative, "in the output directory");
    close(relative);
    EXPECT_EQ(contents(fs::path(output) / "relative.txt"), "in the output directory");

    fs::create_directory(fs::path(output) / "elsewhere");
    const std::string absolute = output + "/elsewhere/absolute.txt";
    uint32_t file = open("openFileForWriting", absolute);
    ASSERT_NE(file, 0u);
    writeString(file, "as named");
    close(file);
    EXPECT_EQ(contents(absolute), "as named");

    MessageCapture capture;
    // The folder does not exist and is not created. The warning names the full path below the
    // output directory, not the relative name that was passed.
    EXPECT_EQ(open("openFileForWriting", "no/such/folder.txt"), 0u);
    EXPECT_EQ(captured(), "warning: could not open file " + output +
                              "/no/such/folder.txt for writing (No such file or directory)\n");
}

TEST_F(FileFuncs, AppendingExtendsAFileOnTheSearchPathOrMakesOneInTheOutputDirectory) {
    char pattern[] = "/tmp/orvex-search-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path searched = pattern;
    write(searched / "log.txt", "first\n");
    oxAddSearchPath(engine, pattern);

    // The file is found on the search path and extended where it lies, so no second log.txt may
    // appear in the output directory. The name new.txt is found nowhere, so that file is made in
    // the output directory.
    uint32_t existing = open("openFileForAppending", "log.txt");
    ASSERT_NE(existing, 0u);
    writeString(existing, "second\n");
    close(existing);
    EXPECT_EQ(contents(searched / "log.txt"), "first\nsecond\n");
    EXPECT_FALSE(fs::exists(fs::path(output) / "log.txt"));

    uint32_t fresh = open("openFileForAppending", "new.txt");
    ASSERT_NE(fresh, 0u);
    writeString(fresh, "made");
    close(fresh);
    EXPECT_EQ(contents(fs::path(output) / "new.txt"), "made");
    fs::remove_all(searched);
}

TEST_F(FileFuncs, ReadingFindsTheFileThroughTheSearchPath) {
    // The file lies in the output directory and the test adds no search path of its own, so a
    // script can read back what it wrote under the same relative name.
    write(fs::path(output) / "found.txt", "here\n");
    uint32_t found = open("openFileForReading", "found.txt");
    ASSERT_NE(found, 0u);
    EXPECT_EQ(readLine(found), "here");
    close(found);

    MessageCapture capture;
    EXPECT_EQ(open("openFileForReading", "missing.txt"), 0u);
    EXPECT_EQ(captured(), "Could not locate file \"missing.txt\"\n");
}

TEST_F(FileFuncs, LongLinesComeBackInPiecesAndNoByteIsLost) {
    std::string longLine;
    for (int i = 0; i < 25000; i++) longLine += static_cast<char>('a' + i % 26);
    write(fs::path(output) / "lines.txt", longLine + "\nwindows\r\nold mac\rnext\n\nlast without end");
    uint32_t lines = open("openFileForReading", "lines.txt");
    ASSERT_NE(lines, 0u);
    std::string joined;
    int pieces = 0;
    // A piece holds at most kFileLineBuffer - 1 characters, and 25000 characters must arrive in
    // three pieces. The limit of 10 ends the loop if empty pieces come back. The last piece must
    // also consume the line end, or the first read below would answer an empty line and not
    // "windows".
    while (joined.size() < longLine.size() && pieces < 10) {
        std::string piece = readLine(lines);
        EXPECT_LE(piece.size(), static_cast<size_t>(kFileLineBuffer - 1));
        joined += piece;
        pieces++;
    }
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(joined, longLine);
    // The ends \r\n, \r and \n each close one line and are not part of the answer. The fourth
    // answer is a real empty line; the last two come after the end of the file, where reading
    // still succeeds with an empty text.
    for (const char *expected : {"windows", "old mac", "next", "", "last without end", "", ""})
        EXPECT_EQ(readLine(lines), expected);
    close(lines);
}

TEST_F(FileFuncs, WholeFileReadsTakeTheSizeRecordedAtOpening) {
    // The length is given because the text holds a zero byte, where a plain literal would be cut.
    // The first line takes 5 of the 17 bytes, so the read after it must answer the remaining 12.
    const std::string bytes("text\nwith\0a zero\n", 17);
    write(fs::path(output) / "whole.bin", bytes);
    uint32_t text = open("openFileForReading", "whole.bin");
    EXPECT_EQ(readLine(text), "text");
    ASSERT_EQ(callNamed("readFileAsData", {file(text)}, caller), 1);
    ASSERT_EQ(result.type, AT_DATA);
    EXPECT_EQ(std::string(static_cast<const char *>(result.values.dataValue->bytes),
                          static_cast<size_t>(result.values.dataValue->length)),
              bytes.substr(5));
    // The file is now at its end, so a second whole read answers an empty text and no error.
    ASSERT_EQ(callNamed("readFileAsString", {file(text)}, caller), 1);
    EXPECT_STREQ(result.values.stringValue, "");
    close(text);

    uint32_t again = open("openFileForReading", "whole.bin");
    ASSERT_EQ(callNamed("readFileAsData", {file(again)}, caller), 1);
    EXPECT_EQ(result.values.dataValue->length, 17);
    close(again);

    // A file just opened for writing has a recorded size of 0, so reading it whole gives an empty
    // text. The data written next has a zero in the middle, which must not end it early, and null
    // data is accepted and adds no bytes.
    uint32_t written = open("openFileForWriting", "fresh.txt");
    ASSERT_EQ(callNamed("readFileAsString", {file(written)}, caller), 1);
    EXPECT_STREQ(result.values.stringValue, "");
    zaData *blob = zaNewData("\x01\x00\x02", 3);
    EXPECT_EQ(callNamed("writeData", {file(written), {AT_DATA, 0, {.dataValue = blob}}}, caller), 1);
    EXPECT_EQ(callNamed("writeData", {file(written), {AT_DATA, 0, {.dataValue = nullptr}}}, caller), 1);
    close(written);
    EXPECT_EQ(contents(fs::path(output) / "fresh.txt"), std::string("\x01\x00\x02", 3));
}

TEST_F(FileFuncs, NullFilesGiveTheirFunctionsMessage) {
    // extra holds the arguments after the file, since some functions take a second one. For
    // writeData that value is null too, and the message must still be about the file.
    struct Case {
        const char *function;
        std::vector<zaEval> extra;
    };
    const zaEval noData = {AT_DATA, 0, {.dataValue = nullptr}};
    const Case cases[] = {{"readLine", {}},        {"readFileAsString", {}},           {"readFileAsData", {}},
                          {"writeData", {noData}}, {"writeString", {zaTestText("x")}}, {"closeFile", {}}};
    for (const Case &c : cases) {
        std::vector<zaEval> arguments = {file(0)};
        for (const zaEval &e : c.extra) arguments.push_back(e);
        MessageCapture capture;
        EXPECT_EQ(callNamed(c.function, arguments, caller), -1) << c.function;
        EXPECT_EQ(captured(), std::string(c.function) + " called with uninitialized file\n");
    }
}

TEST_F(FileFuncs, AFileUsedAfterItIsClosedIsRefusedByName) {
    uint32_t handle = open("openFileForWriting", "closed.txt");
    ASSERT_NE(handle, 0u);
    close(handle);
    // The closed handle keeps its number but its kind is now free, so it can be told from handle
    // 0. The refusal then names the function and the argument position, unlike the message for an
    // uninitialized file.
    EXPECT_EQ(slHandleKindOf(handle), SK_FREE);
    for (const char *function : {"readLine", "closeFile"}) {
        MessageCapture capture;
        EXPECT_EQ(callNamed(function, {file(handle)}, caller), -1);
        EXPECT_EQ(
            captured().rfind(std::string(function) + ": argument 1 must be a file, got a freed handle\n", 0),
            0u)
            << captured();
    }
}

}  // namespace
