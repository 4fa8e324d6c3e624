// String streams: an output stream whose contents come back as a text. Code
// written against a FILE* (the XML writer, for one) can so produce text in
// memory. The stream is backed by a unique temporary file, removed on close.
#pragma once

#include <cstdio>

struct slStringStream {
    FILE *file;
    char *path;
};

// A new stream open for writing, or null when no temporary file can be made.
slStringStream *slOpenStringStream();
// Closes the stream, answers everything written to it and frees the record.
char *slCloseStringStream(slStringStream *stream);
