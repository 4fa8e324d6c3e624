// Helpers for texts and files shared by the whole system. Texts are
// NUL-terminated byte strings from slMalloc; every function here that answers a
// text answers a new block owned by the caller (free it with slFree). The
// counted readers and writers retry partial transfers until the job is done or
// the stream stops making progress.
#pragma once

#include <cstddef>
#include <cstdio>

#include <zlib.h>

char *slStrdup(const char *text);
// Field n (from 0) of text cut at every occurrence of separator; null when the
// text has fewer than n + 1 fields.
char *slSplit(const char *text, const char *separator, int n);
// The text without its first and last character; null when shorter than 2.
char *slDequote(const char *text);
// One line, its ending (newline or carriage return) kept; answers buffer.
char *slFgets(char *buffer, int size, FILE *stream);

// Files read whole hold at most this many bytes, inflated.
constexpr size_t kMaxReadFileSize = size_t{64} << 20;
// The whole file, plain or gzip-compressed, as a text; null when it is
// missing or unreadable. A file that is not a regular file (refused before it
// is opened), larger than kMaxReadFileSize (before or after inflating), cut
// inside its compressed data, or holding a NUL byte is refused with a message
// naming the file.
char *slUtilReadFile(const char *path);
// The same with another limit than kMaxReadFileSize: null as soon as the
// read passes `limit` bytes, so a small compressed file cannot expand without
// bound; with *tooLarge set when given (the caller reports it), else with the
// message.
char *slUtilReadFileLimited(const char *path, size_t limit, bool *tooLarge);
// The rest of an open stream as a text; null on a read error.
char *slUtilReadStream(FILE *stream);
// The same with a length limit, as for slUtilReadFileLimited.
char *slUtilReadStreamLimited(FILE *stream, size_t limit, bool *tooLarge);
// Creates or truncates the file and writes the text; 0, or -1 on failure.
int slUtilWriteFile(const char *path, const char *text);

// Files written whole or not at all. slOpenReplacement creates a new
// temporary file beside `path` (same directory, so the final rename stays on
// one file system) and answers it open for writing, with its name in
// *temporaryOut (freed by the two calls below); null when it cannot be made.
// slCommitReplacement flushes and syncs it and renames it over `path`: 0, or
// -1 after removing it, leaving whatever `path` held before untouched.
// slAbandonReplacement closes and removes it.
FILE *slOpenReplacement(const char *path, char **temporaryOut);
int slCommitReplacement(FILE *file, char *temporary, const char *path);
void slAbandonReplacement(FILE *file, char *temporary);
// Writes `length` bytes to `path` through a replacement file; 0 or -1.
int slUtilWriteFileWhole(const char *path, const void *bytes, size_t length);

int slUtilGzread(void *buffer, int size, gzFile stream);
int slUtilFread(void *buffer, size_t itemSize, int count, FILE *stream);
int slUtilFwrite(const void *buffer, size_t itemSize, int count, FILE *stream);
int slUtilRead(int descriptor, void *buffer, size_t size);
int slUtilWrite(int descriptor, const void *buffer, size_t size);
