/*
 * Collects output in a temporary file and reads it back as a text when the stream is closed.
 */
#include "util/stringstream.h"

#include <cstdlib>

#include <unistd.h>

#include "util/memory.h"
#include "util/text.h"

slStringStream *slOpenStringStream() {
    char *path = slStrdup("/tmp/orvex_temp.XXXXXX");
    // mkstemp writes the chosen name over the X's, so path must be a writable copy.
    int descriptor = mkstemp(path);
    if (descriptor < 0) {
        slFree(path);
        return nullptr;
    }
    FILE *file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        unlink(path);
        slFree(path);
        return nullptr;
    }
    slStringStream *stream = static_cast<slStringStream *>(slMalloc(sizeof(slStringStream)));
    stream->file = file;
    stream->path = path;
    return stream;
}

char *slCloseStringStream(slStringStream *stream) {
    if (!stream) return nullptr;
    // Closing first flushes stdio's buffer; otherwise the read below could miss the last bytes.
    std::fclose(stream->file);
    // Read back byte for byte: what was written is never taken for gzip data.
    char *text = nullptr;
    if (FILE *in = std::fopen(stream->path, "r")) {
        text = slUtilReadStream(in);
        std::fclose(in);
    }
    unlink(stream->path);
    slFree(stream->path);
    slFree(stream);
    return text;
}
