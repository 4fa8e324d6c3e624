// The file internal functions: opening files for reading, writing and
// appending, reading lines, whole texts and whole blobs, writing texts and
// blobs, and closing.
//
// Files are found for reading through the engine's search path; files are
// written into the engine's output directory unless their name is absolute.
// A script holds an open file as a pointer to a zaFile. An open that fails is
// no error for the statement: the script receives a null pointer and must
// test it. Using a null file, or one whose stream is gone, prints
// "<function> called with uninitialized file" and fails.
//
// readLine reads at most kFileLineBuffer - 1 bytes at a time: a longer line
// comes back in pieces by successive calls, the last piece ending where the
// line does. Only the line end ("\n", "\r" or "\r\n") is taken off a line,
// so no other byte of the file is lost, a last line without a line end
// included.
#pragma once

#include <sys/stat.h>

#include <cstdio>

#include "lang/zaEval.h"

struct zaNamespace;

constexpr int kFileLineBuffer = 10240;

struct zaFile {
    struct stat info;  // as taken when opened for reading; zero otherwise
    FILE *stream;
};

// Registers the file functions, in their fixed order, into
// `internalFunctions`.
void zaInitFileFuncs(zaNamespace *internalFunctions);

// The internal functions themselves, in registration order.
int zaOpenFileForAppending(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaOpenFileForWriting(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaOpenFileForReading(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaReadLine(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaReadFileAsString(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaReadFileAsData(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaWriteString(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaWriteData(zaEval *arguments, zaEval *result, zaInstance *caller);
int zaCloseFile(zaEval *arguments, zaEval *result, zaInstance *caller);
