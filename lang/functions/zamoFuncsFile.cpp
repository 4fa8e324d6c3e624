/*
 * Gives scripts buffered file access through the C stdio streams. An opening function resolves the
 * name to a path, opens the stream and wraps it in a heap-allocated record that travels to the
 * script as a handle. The reading, writing and closing functions turn the handle back into the
 * record through one shared check, and return -1 when it yields nothing. Reads continue from the
 * stream's current position, so line reads and whole-file reads can be mixed. The record lives
 * until the script closes the file, which ends both stream and record.
 */
#include "lang/functions/zamoFuncsFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "lang/data.h"
#include "lang/evaluation.h"
#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/runtime.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

namespace {

// The open file of a file argument, or null after the message naming the
// function.
zaFile *openFile(const zaEval &argument, const char *function) {
    zaFile *file = zaHandleArg<zaFile>(argument);
    if (!file || !file->stream) {
        slMessage(MSG_ALWAYS, "%s called with uninitialized file\n", function);
        return nullptr;
    }
    return file;
}

// A new record for an open stream; the status record is zero unless given.
int answerFile(zaEval *result, FILE *stream, const struct stat *info) {
    // Without info the status is left as slMalloc returned it, so a zero status depends on
    // slMalloc clearing its memory.
    auto *file = static_cast<zaFile *>(slMalloc(sizeof(zaFile)));
    file->stream = stream;
    if (info) file->info = *info;
    *result = zaHandleEval(SK_FILE, file);
    return 1;
}

int answerNoFile(zaEval *result) {
    *result = zaHandleEval(SK_FILE, nullptr);
    return 1;
}

// Clearing borrowed marks the text as the result's own, so callers pass a freshly allocated buffer
// and leave it alone afterwards.
void answerOwnedText(zaEval *result, char *text) {
    result->type = AT_STRING;
    result->borrowed = 0;
    result->values.stringValue = text;
}

// The bytes a whole-file read takes: the size recorded at opening, limited
// to what a text or blob can hold.
size_t wholeFileCount(const zaFile *file) {
    // A zero status, as for a file opened for writing or appending, gives 0 and so an empty read.
    // The limit leaves room for a terminating zero within an int: a recorded size of 5000000000
    // gives 2147483646.
    const off_t size = file->info.st_size;
    if (size <= 0) return 0;
    return static_cast<size_t>(size < INT_MAX ? size : INT_MAX - 1);
}

}  // namespace

int zaOpenFileForAppending(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    const char *name = zaArgumentText(arguments[0]);
    // A file that the search finds is extended where it lies; a new one is placed in the output
    // directory only when the search finds nothing.
    char *path = runtime->hooks.findFile(runtime, name, nullptr);
    if (!path) path = runtime->hooks.outputPath(runtime, name);
    FILE *stream = std::fopen(path, "a");
    slFree(path);
    if (!stream) {
        slMessage(MSG_ALWAYS, "Could not open file \"%s\" for appending: %s\n", name, std::strerror(errno));
        return answerNoFile(result);
    }
    return answerFile(result, stream, nullptr);
}

int zaOpenFileForWriting(zaEval *arguments, zaEval *result, zaInstance *caller) {
    zaRuntime *runtime = zaEngineOf(caller);
    const char *name = zaArgumentText(arguments[0]);
    // The absolute name is duplicated so that both branches yield an allocated path for the one
    // slFree below. Mode "w" empties a file that already exists.
    char *path = name[0] == '/' ? slStrdup(name) : runtime->hooks.outputPath(runtime, name);
    FILE *stream = std::fopen(path, "w");
    if (!stream)
        slMessage(MSG_ALWAYS, "warning: could not open file %s for writing (%s)\n", path,
                  std::strerror(errno));
    slFree(path);
    return stream ? answerFile(result, stream, nullptr) : answerNoFile(result);
}

int zaOpenFileForReading(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = zaArgumentText(arguments[0]);
    struct stat info;
    zaRuntime *runtime = zaEngineOf(caller);
    // The status stored in info here later sets how much a whole-file read asks for, so bytes
    // added to the file after opening are not counted.
    char *path = runtime->hooks.findFile(runtime, name, &info);
    if (!path) {
        slMessage(MSG_ALWAYS, "Could not locate file \"%s\"\n", name);
        return answerNoFile(result);
    }
    FILE *stream = std::fopen(path, "r");
    slFree(path);
    if (!stream) {
        slMessage(MSG_ALWAYS, "Could not open file \"%s\" for reading: %s\n", name, std::strerror(errno));
        return answerNoFile(result);
    }
    return answerFile(result, stream, &info);
}

int zaReadLine(zaEval *arguments, zaEval *result, zaInstance *) {
    zaFile *file = openFile(arguments[0], "readLine");
    if (!file) return -1;
    char buffer[kFileLineBuffer];
    slFgets(buffer, sizeof buffer, file->stream);
    size_t length = std::strlen(buffer);
    if (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) {
        // A carriage return and line feed end one line, not two.
        if (buffer[length - 1] == '\r') {
            // With "ab\r\ncd" the line feed is swallowed here and the next call starts at "c".
            // With "ab\rcd" the "c" is pushed back, so it is not lost to the next line.
            int next = std::fgetc(file->stream);
            if (next != '\n' && next != EOF) std::ungetc(next, file->stream);
        }
        buffer[--length] = 0;
    }
    answerOwnedText(result, slStrdup(buffer));
    return 1;
}

int zaReadFileAsString(zaEval *arguments, zaEval *result, zaInstance *) {
    zaFile *file = openFile(arguments[0], "readFileAsString");
    if (!file) return -1;
    size_t count = wholeFileCount(file);
    auto *text = static_cast<char *>(slMalloc(count + 1));
    // The terminator goes after the bytes actually read, which can be fewer than count. If 100
    // bytes were recorded and earlier reads took 30, fread returns 70 and text[70] becomes 0.
    text[std::fread(text, 1, count, file->stream)] = 0;
    answerOwnedText(result, text);
    return 1;
}

int zaReadFileAsData(zaEval *arguments, zaEval *result, zaInstance *) {
    zaFile *file = openFile(arguments[0], "readFileAsData");
    if (!file) return -1;
    std::string bytes(wholeFileCount(file), '\0');
    // Trims the zero filling left by a short read, so the blob's length is the number of bytes
    // read. The cast to int below cannot overflow because wholeFileCount limits the size.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file->stream));
    result->type = AT_DATA;
    result->borrowed = 0;
    result->values.dataValue = zaNewData(bytes.data(), static_cast<int>(bytes.size()));
    return 1;
}

int zaWriteString(zaEval *arguments, zaEval *, zaInstance *) {
    zaFile *file = openFile(arguments[0], "writeString");
    if (!file) return -1;
    // fputs adds no line end; the script has to put one in its text.
    std::fputs(zaArgumentText(arguments[1]), file->stream);
    return 1;
}

int zaWriteData(zaEval *arguments, zaEval *, zaInstance *) {
    zaFile *file = openFile(arguments[0], "writeData");
    if (!file) return -1;
    // A null blob has no bytes to write.
    if (const zaData *data = arguments[1].values.dataValue; data && data->length > 0)
        std::fwrite(data->bytes, 1, static_cast<size_t>(data->length), file->stream);
    return 1;
}

int zaCloseFile(zaEval *arguments, zaEval *, zaInstance *) {
    zaFile *file = openFile(arguments[0], "closeFile");
    if (!file) return -1;
    // The handle is forgotten before the record is freed, so that the handle bookkeeping does not
    // keep an address the allocator may give out again.
    std::fclose(file->stream);
    slHandleForget(file);
    slFree(file);
    return 1;
}

void zaInitFileFuncs(zaNamespace *n) {
    // A null file reaches the functions, which report it in their own words.
    const int file = zaNullableHandleType(SK_FILE), opened = zaHandleType(SK_FILE);
    zaNewZamoCall(n, "openFileForAppending", zaOpenFileForAppending, opened, AT_STRING, 0);
    zaNewZamoCall(n, "openFileForWriting", zaOpenFileForWriting, opened, AT_STRING, 0);
    zaNewZamoCall(n, "openFileForReading", zaOpenFileForReading, opened, AT_STRING, 0);
    zaNewZamoCall(n, "readLine", zaReadLine, AT_STRING, file, 0);
    zaNewZamoCall(n, "readFileAsString", zaReadFileAsString, AT_STRING, file, 0);
    zaNewZamoCall(n, "readFileAsData", zaReadFileAsData, AT_DATA, file, 0);
    zaNewZamoCall(n, "writeString", zaWriteString, AT_NULL, file, AT_STRING, 0);
    zaNewZamoCall(n, "writeData", zaWriteData, AT_NULL, file, AT_DATA, 0);
    zaNewZamoCall(n, "closeFile", zaCloseFile, AT_NULL, file, 0);
}
