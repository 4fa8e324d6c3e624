/*
 * Runs the string, file and stream helpers against real temporary files, pipes and gzip data.
 * Non-null texts returned by the library belong to the caller, so they go through take(), which
 * copies and frees them. Tests that need named files use the fixture, which gives each test a
 * fresh directory and deletes it afterwards; the others write to an unnamed temporary file and
 * rewind it before reading. Captured stderr tells a silent failure from a refusal that prints its
 * reason.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "util/error.h"
#include "util/memory.h"
#include "util/stringstream.h"
#include "util/text.h"

namespace {
// Takes ownership of a text from the utility library; null reads as "<null>".
std::string take(char *text) {
    // The copy must come before slFree; a null text is passed on to slFree as well, which accepts
    // it.
    std::string out = text ? text : "<null>";
    slFree(text);
    return out;
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so the pattern has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/orvex_text_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char *name) const { return dir + "/" + name; }
    std::string dir;
};
}  // namespace

TEST(Text, StrdupAndDequote) {
    EXPECT_EQ(slStrdup(nullptr), nullptr);
    EXPECT_EQ(take(slStrdup("abc")), "abc");
    EXPECT_EQ(take(slDequote("\"quoted\"")), "quoted");
    // slDequote drops the first and the last character whatever they are, so "ab" leaves an empty
    // text and "[x)" leaves "x". A single character has no such pair and gives null.
    EXPECT_EQ(take(slDequote("ab")), "");
    EXPECT_EQ(take(slDequote("a")), "<null>");
    EXPECT_EQ(take(slDequote("[x)")), "x");
}

TEST(Text, SplitFields) {
    // Fields count from 0 and a number past the last field gives null, not an empty text. An empty
    // text still has one empty field, and neighbouring separators enclose one: "a::b" holds "a",
    // "" and "b". A separator of several characters matches only as a whole.
    struct Case {
        const char *text, *separator;
        int n;
        const char *expected;
    } cases[] = {
        {"a:b", ":", 0, "a"},
        {"a:b", ":", 1, "b"},
        {"a:b", ":", 2, "<null>"},
        {"", ":", 0, ""},
        {"", ":", 1, "<null>"},
        {"a::b", ":", 1, ""},
        {"a::b", ":", 2, "b"},
        {"one--two--three", "--", 1, "two"},
        {"one--two--three", "--", 2, "three"},
        {"a-:b", "-:", 1, "b"},
        {":lead", ":", 0, ""},
        {"trail:", ":", 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(take(slSplit(c.text, c.separator, c.n)), c.expected) << c.text << " field " << c.n;
    EXPECT_EQ(slSplit(nullptr, ":", 0), nullptr);
}

TEST_F(TempDir, ReadFilePlainGzipEmptyAndMissing) {
    std::string text(5000, 'q');
    text += "\nend\n";
    ASSERT_EQ(slUtilWriteFile(path("plain.txt").c_str(), text.c_str()), 0);
    EXPECT_EQ(take(slUtilReadFile(path("plain.txt").c_str())), text);

    gzFile gz = gzopen(path("packed.gz").c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    gzclose(gz);
    // The same call reads plain and gzip files; compressed content comes back inflated.
    EXPECT_EQ(take(slUtilReadFile(path("packed.gz").c_str())), text);

    ASSERT_EQ(slUtilWriteFile(path("empty").c_str(), ""), 0);
    EXPECT_EQ(take(slUtilReadFile(path("empty").c_str())), "");

    testing::internal::CaptureStderr();
    // A missing file gives null without a message, unlike the refusals tested further down.
    EXPECT_EQ(slUtilReadFile(path("missing").c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_EQ(slUtilWriteFile(path("no/such/dir").c_str(), "x"), -1);
}

namespace {
// Writes the text `times` times over into one gzip stream, at compression level 1 to keep large
// files quick to make.
void writeGzip(const std::string &file, const std::string &text, size_t times = 1) {
    gzFile gz = gzopen(file.c_str(), "wb1");
    ASSERT_NE(gz, nullptr);
    for (size_t i = 0; i < times; i++)
        ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
                  static_cast<int>(text.size()));
    gzclose(gz);
}
}  // namespace

// Files that are not a sensible text are refused with a message naming the
// reason, and quickly: none is read to its end, a FIFO is not even opened
// (opening one without a writer would wait for ever).
TEST_F(TempDir, ReadFileRefusesWhatIsNotABoundedText) {
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", path("zero").c_str()), 0);
    ASSERT_EQ(slUtilWriteFile(path("sparse").c_str(), "x"), 0);
    // Truncating upwards sets the size to one byte over the limit without writing that much data.
    ASSERT_EQ(truncate(path("sparse").c_str(), static_cast<off_t>(kMaxReadFileSize) + 1), 0);
    // The division rounds down, so adding one always passes the limit: a limit of 10.5 blocks of 1
    // MiB would get 11 writes. Repeated spaces keep the file itself small.
    writeGzip(path("bomb.gz"), std::string(1 << 20, ' '), kMaxReadFileSize / (1 << 20) + 1);
    writeGzip(path("whole.gz"), std::string(100000, 'q'));
    FILE *whole = std::fopen(path("whole.gz").c_str(), "rb");
    ASSERT_NE(whole, nullptr);
    char head[200];
    size_t headSize = std::fread(head, 1, sizeof head, whole);
    std::fclose(whole);
    ASSERT_EQ(slUtilWriteFile(path("cut.gz").c_str(), std::string(head, headSize / 2).c_str()), 0);
    FILE *nul = std::fopen(path("nul.tz").c_str(), "wb");
    ASSERT_NE(nul, nullptr);
    std::fwrite("one\ntwo\nth\0ree\n", 1, 16, nul);
    std::fclose(nul);

    struct Case {
        std::string file;
        std::string message;
    };
    const std::string limit = std::to_string(kMaxReadFileSize);
    // The symbolic link is judged by the device it points to, yet the message names the path as it
    // was passed in.
    const Case cases[] = {
        {dir, "\"" + dir + "\" is not a regular file\n"},
        {path("fifo"), "\"" + path("fifo") + "\" is not a regular file\n"},
        {"/dev/zero", "\"/dev/zero\" is not a regular file\n"},
        {path("zero"), "\"" + path("zero") + "\" is not a regular file\n"},
        {path("sparse"), "\"" + path("sparse") + "\" is larger than " + limit + " bytes\n"},
        {path("bomb.gz"), "\"" + path("bomb.gz") + "\" inflates to more than " + limit + " bytes\n"},
        {path("cut.gz"), "\"" + path("cut.gz") + "\" is truncated: its compressed data ends early\n"},
        {path("nul.tz"), "\"" + path("nul.tz") + "\" holds a NUL byte on line 3: not a text file\n"},
    };
    for (const Case &c : cases) {
        // Capturing anew for each case makes the comparison cover exactly one message, with
        // nothing printed besides it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(slUtilReadFile(c.file.c_str()), nullptr) << c.file;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

TEST(Text, ReadStreamReadsEverything) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::string text;
    // The repeating alphabet makes a lost, doubled or swapped piece visible, unless it is shifted
    // by a multiple of 26.
    for (int i = 0; i < 5000; i++) text += static_cast<char>('a' + i % 26);
    ASSERT_EQ(slUtilFwrite(text.data(), 1, 5000, stream), 5000);
    std::rewind(stream);
    EXPECT_EQ(take(slUtilReadStream(stream)), text);
    std::fclose(stream);
}

TEST(Text, FgetsStopsAfterCarriageReturnOrNewline) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    std::fputs("one\r\ntwo\nlongline", stream);
    std::rewind(stream);
    // Room for 5 characters and the terminator, so "longline" arrives as "longl" and "ine". A
    // carriage return ends a line by itself, which leaves the newline of "\r\n" as a line of its
    // own. At the end of the file the result is an empty string, where std::fgets would return
    // null.
    char buffer[6];
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "one\r");
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "\n");
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "two\n");
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "longl");
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "ine");
    EXPECT_STREQ(slFgets(buffer, sizeof buffer, stream), "");
    std::fclose(stream);
}

TEST(Text, CountedTransfers) {
    FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    int numbers[4] = {1, 2, 3, 4}, back[4] = {};
    EXPECT_EQ(slUtilFwrite(numbers, sizeof(int), 4, stream), 4);
    std::rewind(stream);
    EXPECT_EQ(slUtilFread(back, sizeof(int), 4, stream), 4);
    EXPECT_EQ(back[3], 4);
    // std::fread would return 0 here; slUtilFread reports -1 when nothing could be read.
    EXPECT_EQ(slUtilFread(back, sizeof(int), 1, stream), -1);  // at end: nothing transferred
    std::fclose(stream);

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    EXPECT_EQ(slUtilWrite(pipes[1], "hello", 5), 5);
    // The write end must be closed before reading: slUtilRead asks for 16 bytes and goes on until
    // the end of input, which a pipe reports only once no writer is left.
    close(pipes[1]);
    char buffer[16] = {};
    EXPECT_EQ(slUtilRead(pipes[0], buffer, sizeof buffer), 5);  // stops at end of input
    EXPECT_STREQ(buffer, "hello");
    close(pipes[0]);
}

TEST_F(TempDir, GzreadFillsUntilEnd) {
    gzFile out = gzopen(path("data.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    gzwrite(out, "0123456789", 10);
    gzclose(out);
    gzFile in = gzopen(path("data.gz").c_str(), "rb");
    char buffer[32];
    EXPECT_EQ(slUtilGzread(buffer, 4, in), 4);
    // Only 6 of the 10 bytes are left after the first read, so a request for 32 returns the short
    // count and no error.
    EXPECT_EQ(slUtilGzread(buffer, 32, in), 6);
    EXPECT_EQ(std::string(buffer, 6), "456789");
    gzclose(in);
}

TEST(StringStream, CollectsWrittenTextAndRemovesFile) {
    slStringStream *stream = slOpenStringStream();
    ASSERT_NE(stream, nullptr);
    // The path is copied because it is needed after the stream has been closed, to see that the
    // file is gone.
    std::string path = stream->path;
    EXPECT_EQ(path.rfind("/tmp/orvex_temp.", 0), 0u);
    std::fprintf(stream->file, "<object id=\"%d\"/>\n", 7);
    EXPECT_EQ(take(slCloseStringStream(stream)), "<object id=\"7\"/>\n");
    struct stat status;
    EXPECT_NE(stat(path.c_str(), &status), 0);

    slStringStream *empty = slOpenStringStream();
    ASSERT_NE(empty, nullptr);
    path = empty->path;
    EXPECT_EQ(take(slCloseStringStream(empty)), "");
    EXPECT_NE(stat(path.c_str(), &status), 0);
}

TEST(StringStream, GzipMagicIsKeptVerbatim) {
    slStringStream *stream = slOpenStringStream();
    ASSERT_NE(stream, nullptr);
    // These are the two bytes a gzip file starts with; the text must come back as written, with no
    // attempt to inflate it.
    std::fputs("\x1f\x8b not really compressed", stream->file);
    EXPECT_EQ(take(slCloseStringStream(stream)), "\x1f\x8b not really compressed");
}
