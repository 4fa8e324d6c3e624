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

// The whole file, plain or gzip-compressed, as a text; null when it is missing
// or unreadable.
char *slUtilReadFile(const char *path);
// The rest of an open stream as a text; null on a read error.
char *slUtilReadStream(FILE *stream);
// Creates or truncates the file and writes the text; 0, or -1 on failure.
int slUtilWriteFile(const char *path, const char *text);

int slUtilGzread(void *buffer, int size, gzFile stream);
int slUtilFread(void *buffer, size_t itemSize, int count, FILE *stream);
int slUtilFwrite(const void *buffer, size_t itemSize, int count, FILE *stream);
int slUtilRead(int descriptor, void *buffer, size_t size);
int slUtilWrite(int descriptor, const void *buffer, size_t size);
