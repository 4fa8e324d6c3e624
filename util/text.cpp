/*
 * Copies and cuts texts, reads and writes whole files, and repeats partial transfers. Both
 * whole-input readers work in blocks of kReadBlock and check their limit after each block, so
 * oversized input is dropped early. Replacement writing starts with slOpenReplacement and ends in
 * either slCommitReplacement or slAbandonReplacement, which close the file and free its temporary
 * name. The counted stdio and descriptor functions share two templates that report a short
 * transfer differently.
 */
#include "util/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "util/error.h"
#include "util/memory.h"

namespace {
char *copyBytes(const char *bytes, size_t length) {
    char *copy = static_cast<char *>(slMalloc(length + 1));
    if (length) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

constexpr int kReadBlock = 2048;
}  // namespace

char *slStrdup(const char *text) {
    return text ? copyBytes(text, std::strlen(text)) : nullptr;
}

// Skips n separators, then copies up to the next one or the end. With "a,,b" and ",", field 1 is
// an empty text, field 2 is "b" and field 3 is null. An empty separator never matches, so only
// field 0 exists and it is the whole text.
char *slSplit(const char *text, const char *separator, int n) {
    if (!text || !separator || n < 0) return nullptr;
    size_t separatorLength = std::strlen(separator);
    const char *field = text;
    for (int i = 0; i < n; i++) {
        const char *next = separatorLength ? std::strstr(field, separator) : nullptr;
        if (!next) return nullptr;
        field = next + separatorLength;
    }
    const char *end = separatorLength ? std::strstr(field, separator) : nullptr;
    return copyBytes(field, end ? static_cast<size_t>(end - field) : std::strlen(field));
}

char *slDequote(const char *text) {
    if (!text) return nullptr;
    size_t length = std::strlen(text);
    if (length < 2) return nullptr;
    return copyBytes(text + 1, length - 2);
}

// End of input and a read error show only as a shorter or empty text. A carriage return ends a
// line by itself, so "a\r\n" comes back as "a\r" and then as a separate "\n".
char *slFgets(char *buffer, int size, FILE *stream) {
    if (size <= 0) return buffer;
    int stored = 0;
    while (stored < size - 1) {
        int c = std::fgetc(stream);
        if (c == EOF) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n' || c == '\r') break;
    }
    buffer[stored] = '\0';
    return buffer;
}

// Fills the buffer as far as the input allows, so a result from 0 to size - 1 means the input has
// ended; slUtilReadFileLimited relies on this to stop.
int slUtilGzread(void *buffer, int size, gzFile stream) {
    char *bytes = static_cast<char *>(buffer);
    int total = 0;
    while (total < size) {
        int n = gzread(stream, bytes + total, static_cast<unsigned>(size - total));
        if (n < 0) return -1;
        if (n == 0) break;
        total += n;
    }
    return total;
}

char *slUtilReadFile(const char *path) {
    return slUtilReadFileLimited(path, kMaxReadFileSize, nullptr);
}

char *slUtilReadFileLimited(const char *path, size_t limit, bool *tooLarge) {
    if (tooLarge) *tooLarge = false;
    // A text past the limit is reported here unless the caller asked to be told.
    auto refuseSize = [&](const char *what) -> char * {
        if (tooLarge)
            *tooLarge = true;
        else
            slMessage(MSG_ALWAYS, "\"%s\" %s %zu bytes\n", path, what, limit);
        return nullptr;
    };
    // Checked before opening: opening a FIFO waits for a writer, and a device
    // such as /dev/zero never ends.
    struct stat status;
    if (!path || stat(path, &status) != 0) return nullptr;
    if (!S_ISREG(status.st_mode)) {
        slMessage(MSG_ALWAYS, "\"%s\" is not a regular file\n", path);
        return nullptr;
    }
    if (static_cast<unsigned long long>(status.st_size) > limit) return refuseSize("is larger than");
    gzFile stream = gzopen(path, "r");
    if (!stream) return nullptr;
    // Read straight into the answer, growing it as a compressed file inflates,
    // never past the limit plus one block.
    size_t capacity = static_cast<size_t>(status.st_size) + kReadBlock + 1, length = 0;
    char *text = static_cast<char *>(slMalloc(capacity));
    auto refuse = [&]() -> char * {
        gzclose(stream);
        slFree(text);
        return nullptr;
    };
    for (;;) {
        // Room for a full block and the final NUL is ensured before each read, so the terminator
        // can be stored after the loop without another check.
        if (capacity - length < kReadBlock + 1) {
            capacity = std::max(capacity * 2, length + kReadBlock + 1);
            text = static_cast<char *>(slRealloc(text, capacity));
        }
        int n = slUtilGzread(text + length, kReadBlock, stream);
        if (n < 0) {
            slMessage(MSG_ALWAYS, "error reading from file \"%s\"\n", path);
            return refuse();
        }
        length += static_cast<size_t>(n);
        if (length > limit) {
            refuse();
            return refuseSize("inflates to more than");
        }
        if (n < kReadBlock) break;
    }
    // zlib answers Z_BUF_ERROR when the input ended inside a compressed stream.
    int zlibError = Z_OK;
    // Asked before gzclose, which frees the stream and its error state.
    gzerror(stream, &zlibError);
    if (zlibError == Z_BUF_ERROR) {
        slMessage(MSG_ALWAYS, "\"%s\" is truncated: its compressed data ends early\n", path);
        return refuse();
    }
    // A text ends at its first NUL, so callers would silently lose everything after it.
    if (const char *nul = static_cast<const char *>(std::memchr(text, '\0', length))) {
        int line = 1 + static_cast<int>(std::count(static_cast<const char *>(text), nul, '\n'));
        slMessage(MSG_ALWAYS, "\"%s\" holds a NUL byte on line %d: not a text file\n", path, line);
        return refuse();
    }
    gzclose(stream);
    text[length] = '\0';
    return text;
}

char *slUtilReadStream(FILE *stream) {
    return slUtilReadStreamLimited(stream, SIZE_MAX, nullptr);
}

char *slUtilReadStreamLimited(FILE *stream, size_t limit, bool *tooLarge) {
    if (tooLarge) *tooLarge = false;
    if (!stream) return nullptr;
    std::string text;
    char block[kReadBlock];
    for (;;) {
        size_t n = std::fread(block, 1, kReadBlock, stream);
        // text.size() stays at or below limit, so the subtraction cannot wrap. With limit 3000,
        // the first 2048 bytes leave 952, and a second full block is refused.
        if (n > limit - text.size()) {
            if (tooLarge) *tooLarge = true;
            return nullptr;
        }
        text.append(block, n);
        if (n < static_cast<size_t>(kReadBlock)) {
            if (std::ferror(stream)) {
                slMessage(MSG_ALWAYS, "error reading from Stream\n");
                return nullptr;
            }
            if (std::feof(stream)) break;
        }
    }
    return copyBytes(text.data(), text.size());
}

FILE *slOpenReplacement(const char *path, char **temporaryOut) {
    *temporaryOut = nullptr;
    if (!path || !path[0]) return nullptr;
    std::string pattern = std::string(path) + ".XXXXXX";
    char *temporary = copyBytes(pattern.data(), pattern.size());
    int descriptor = mkstemp(temporary);
    if (descriptor < 0) {
        slFree(temporary);
        return nullptr;
    }
    // mkstemp makes the file private; give it the mode a plain fopen would.
    mode_t mask = umask(0);
    // umask can be read only by setting it, so the old value is put back at once. A mask of 022
    // gives the file mode 0644.
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    FILE *file = fdopen(descriptor, "w");
    if (!file) {
        close(descriptor);
        unlink(temporary);
        slFree(temporary);
        return nullptr;
    }
    *temporaryOut = temporary;
    return file;
}

// Each call stands before "&& good", so a failed flush still lets the file be closed. Syncing
// comes before the rename, so that path is not switched to contents still waiting to reach the
// disk. Both file and temporary are used up whatever the result.
int slCommitReplacement(FILE *file, char *temporary, const char *path) {
    bool good = std::fflush(file) == 0 && !std::ferror(file);
    good = fsync(fileno(file)) == 0 && good;
    good = std::fclose(file) == 0 && good;
    good = good && std::rename(temporary, path) == 0;
    if (!good) unlink(temporary);
    slFree(temporary);
    return good ? 0 : -1;
}

void slAbandonReplacement(FILE *file, char *temporary) {
    if (file) std::fclose(file);
    if (temporary) unlink(temporary);
    slFree(temporary);
}

int slUtilWriteFileWhole(const char *path, const void *bytes, size_t length) {
    char *temporary;
    FILE *file = slOpenReplacement(path, &temporary);
    if (!file) return -1;
    if (length && std::fwrite(bytes, 1, length, file) != length) {
        slAbandonReplacement(file, temporary);
        return -1;
    }
    return slCommitReplacement(file, temporary, path);
}

// Opens path itself, so a failed write can leave it truncated or partly written;
// slUtilWriteFileWhole avoids that. A null text gives an empty file.
int slUtilWriteFile(const char *path, const char *text) {
    FILE *file = path ? std::fopen(path, "w") : nullptr;
    if (!file) return -1;
    size_t length = text ? std::strlen(text) : 0;
    bool written =
        length == 0 || slUtilFwrite(text, 1, static_cast<int>(length), file) == static_cast<int>(length);
    // Buffered bytes may reach the file only on closing, so this result counts too; the file is
    // closed even after a failed write.
    bool closed = std::fclose(file) == 0;
    return written && closed ? 0 : -1;
}

namespace {
// Repeats a stdio transfer until all count items moved; -1 as soon as one call
// moves nothing.
template <typename Bytes, typename Transfer>
int transferItems(Bytes *bytes, size_t itemSize, int count, Transfer transfer) {
    int done = 0;
    while (done < count) {
        // done counts items while the pointer moves in bytes: after 3 items of 8 bytes the next
        // call starts at offset 24.
        size_t n = transfer(bytes + itemSize * static_cast<size_t>(done), static_cast<size_t>(count - done));
        // End of file and errors look alike here, and the number of items already moved is not
        // reported.
        if (n == 0) return -1;
        done += static_cast<int>(n);
    }
    return count;
}

// Repeats a descriptor transfer until size bytes moved, end of input or an error.
template <typename Bytes, typename Transfer>
int transferBytes(Bytes *bytes, size_t size, Transfer transfer) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = transfer(bytes + done, size - done);
        // A signal that interrupts the call before any byte moved is no failure, so the call is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Unlike transferItems, this answers the bytes moved so far, even after an error; only
    // comparing the result with size reveals a short transfer.
    return static_cast<int>(done);
}
}  // namespace

int slUtilFread(void *buffer, size_t itemSize, int count, FILE *stream) {
    return transferItems(static_cast<char *>(buffer), itemSize, count,
                         [&](char *at, size_t items) { return std::fread(at, itemSize, items, stream); });
}

int slUtilFwrite(const void *buffer, size_t itemSize, int count, FILE *stream) {
    return transferItems(
        static_cast<const char *>(buffer), itemSize, count,
        [&](const char *at, size_t items) { return std::fwrite(at, itemSize, items, stream); });
}

int slUtilRead(int descriptor, void *buffer, size_t size) {
    return transferBytes(static_cast<char *>(buffer), size,
                         [&](char *at, size_t bytes) { return read(descriptor, at, bytes); });
}

int slUtilWrite(int descriptor, const void *buffer, size_t size) {
    return transferBytes(static_cast<const char *>(buffer), size,
                         [&](const char *at, size_t bytes) { return write(descriptor, at, bytes); });
}
