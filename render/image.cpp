/*
 * Reads JPEG, PNG and SGI pictures into memory and writes PNG files, among them snapshots of a
 * rendered world. JPEG and PNG work goes through a shared set of codec functions, either installed
 * directly or loaded from a module when first needed; SGI files are decoded here. slReadImage
 * chooses the reader by file extension, and a failed read gives a null pointer. A snapshot renders
 * the world into memory, turns the rows over and passes them to the PNG writer.
 */
#include "render/image.h"

#include <strings.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "render/camera.h"
#include "render/drawing.h"
#include "util/error.h"
#include "util/library.h"
#include "util/memory.h"

namespace {

// The installed codecs, or the module to load them from on first use.
slModuleInstalled<slImageCodecs *> &codecState() {
    // Built on first use, so codecs can be installed from another file's static initializer,
    // whatever order those run in.
    static slModuleInstalled<slImageCodecs *> state;
    return state;
}

// May return null when no codecs can be had, which is why each caller tests the result.
slImageCodecs *codecs() {
    return codecState().get(kImageModuleEntry, "image", "image formats");
}

// ---- SGI ----

unsigned short bigEndian16(const unsigned char *bytes) {
    // The bytes 0x01 0xDA give 1 * 256 + 218 = 474, the number that the SGI reader looks for at
    // the start of a file.
    return static_cast<unsigned short>(bytes[0] << 8 | bytes[1]);
}

unsigned int bigEndian32(const unsigned char *bytes) {
    // The cast comes before the shift because a first byte of 0x80 or more, shifted by 24 as an
    // int, would not fit.
    return static_cast<unsigned int>(bytes[0]) << 24 | static_cast<unsigned int>(bytes[1]) << 16 |
           static_cast<unsigned int>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

// Takes long long so that the product cannot overflow for int sizes: 100000 x 100000 is already
// beyond 32 bits.
bool slImageSizeAcceptable(long long width, long long height) {
    return width > 0 && height > 0 && width * height <= slMaxImagePixels;
}

// Reports errno, so it must be called straight after the failed open, before another call can
// change it.
void slImageOpenFailure(const char *path) {
    slMessage(MSG_ALWAYS, "error opening image file \"%s\": %s\n", path, strerror(errno));
}

void slInstallImageCodecs(slImageCodecs *installed) {
    // Keeps only the pointer; the codecs must stay alive as long as pictures are read or written.
    codecState().installed = installed;
}

void slImageLoadOnDemand(std::vector<std::string> modulePaths) {
    // Only stores the paths; nothing is loaded until a JPEG or PNG function asks for the codecs.
    codecState().module.paths = std::move(modulePaths);
}

unsigned char *slReadJPEGImage(const char *path, int *width, int *height, int *components) {
    slImageCodecs *installed = codecs();
    return installed ? installed->readJPEG(path, width, height, components) : nullptr;
}

unsigned char *slReadPNGImage(const char *path, int *width, int *height, int *components) {
    slImageCodecs *installed = codecs();
    return installed ? installed->readPNG(path, width, height, components) : nullptr;
}

int slWritePNGImage(const char *path, int width, int height, const unsigned char *pixels, int hasAlpha) {
    slImageCodecs *installed = codecs();
    return installed ? installed->writePNG(path, width, height, pixels, hasAlpha) : -1;
}

// Row 0 of the source becomes the last row of the destination. The buffers must not overlap, as
// rows are copied straight across and not swapped.
void slReversePixelBuffer(const unsigned char *source, unsigned char *destination, int rowBytes, int rows) {
    for (int i = 0; i < rows; ++i)
        memcpy(destination + static_cast<size_t>(rows - 1 - i) * static_cast<size_t>(rowBytes),
               source + static_cast<size_t>(i) * static_cast<size_t>(rowBytes),
               static_cast<size_t>(rowBytes));
}

int slPNGSnapshot(slWorld *world, slCamera *camera, const char *path) {
    if (!camera || !slImageSizeAcceptable(camera->width, camera->height)) {
        slMessage(MSG_ALWAYS, "cannot take a snapshot: the camera has no view\n");
        return -1;
    }
    const int rowBytes = camera->width * 3;
    const size_t bytes = static_cast<size_t>(rowBytes) * static_cast<size_t>(camera->height);
    std::vector<unsigned char> view(bytes), picture(bytes);
    if (slRenderWorldToPixels(world, camera, view.data()) != 0) {
        slMessage(MSG_ALWAYS, "cannot take a snapshot: no drawing is available (ORVEX_GL)\n");
        return -1;
    }
    // OpenGL delivers the bottom row first, while a PNG file starts with the top one.
    slReversePixelBuffer(view.data(), picture.data(), rowBytes, camera->height);
    return slWritePNGImage(path, camera->width, camera->height, picture.data(), 0);
}

// Looks at the last dot and ignores case, so "a.b.PNG" is read as PNG, while ".jpeg" or a name
// with no dot is refused with a message. alphaFromColour matters only for SGI files.
unsigned char *slReadImage(const char *path, int *width, int *height, int *components, int alphaFromColour) {
    const char *dot = strrchr(path, '.');
    if (dot && !strcasecmp(dot, ".jpg")) return slReadJPEGImage(path, width, height, components);
    if (dot && !strcasecmp(dot, ".png")) return slReadPNGImage(path, width, height, components);
    if (dot && !strcasecmp(dot, ".sgi"))
        return slReadSGIImage(path, width, height, components, alphaFromColour);
    slMessage(MSG_ALWAYS, "Unknown or unsupported image type for file \"%s\"\n", path);
    return nullptr;
}

namespace {

// A view into the loaded file that owns nothing: its pointers are good only until the reader frees
// the bytes.
struct SGIFile {
    const unsigned char *bytes;
    size_t size;
    int rle;
    unsigned xsize, ysize, zsize;
    const unsigned char *starts;  // y x z big-endian offsets (run-length files)
    const unsigned char *lengths;
};

// One row of one channel into x bytes; false when the file's row does not
// lie inside the file or its runs do not fill exactly the row.
bool slSGIImageGetRow(const SGIFile &sgi, unsigned char *out, unsigned row, unsigned channel) {
    // All rows of channel 0 come first, then those of channel 1, and so on: with 64 rows, row 2 of
    // channel 1 has index 66.
    const size_t index = static_cast<size_t>(row) + static_cast<size_t>(channel) * sgi.ysize;
    if (!sgi.rle) {
        // No bounds test is needed here, because the reader has already checked that the rows of
        // all channels fit after the 512-byte header.
        memcpy(out, sgi.bytes + 512 + static_cast<size_t>(sgi.xsize) * index, sgi.xsize);
        return true;
    }
    const size_t start = bigEndian32(sgi.starts + index * 4), length = bigEndian32(sgi.lengths + index * 4);
    // Compares by subtraction, so a large start and length cannot wrap around and appear to fit.
    if (start > sgi.size || length > sgi.size - start) return false;
    const unsigned char *in = sgi.bytes + start, *end = in + length;
    size_t filled = 0;
    while (in < end) {
        const unsigned char count = *in++;
        // The low seven bits are a count and the high bit chooses the kind of run: 0x83 10 20 30
        // copies three bytes, 0x05 0xFF writes 0xFF five times. A count of zero ends the row.
        const size_t n = count & 0x7f;
        if (n == 0) break;
        // Keeps filled at or below xsize, so neither kind of run writes past the row and the
        // subtraction cannot wrap.
        if (n > sgi.xsize - filled) return false;
        if (count & 0x80) {
            if (n > static_cast<size_t>(end - in)) return false;
            memcpy(out + filled, in, n);
            in += n;
        } else {
            if (in == end) return false;
            memset(out + filled, *in++, n);
        }
        filled += n;
    }
    // Runs that end early are accepted, with the rest of the row set to zero.
    if (filled < sgi.xsize) memset(out + filled, 0, sgi.xsize - filled);
    return true;
}

}  // namespace

unsigned char *slReadSGIImage(const char *path, int *width, int *height, int *components,
                              int alphaFromColour) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        slImageOpenFailure(path);
        return nullptr;
    }
    struct stat status;
    // A file shorter than the 512-byte header is refused, which also keeps size - 512 below from
    // wrapping.
    if (fstat(fileno(file), &status) != 0 || status.st_size < 512) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": not an SGI file\n", path);
        fclose(file);
        return nullptr;
    }
    // Run-length files cannot be larger than their input by more than 64 to 1,
    // so the file size bounds the picture as well as the limit does.
    const size_t size = static_cast<size_t>(status.st_size);
    if (size > static_cast<size_t>(slMaxImagePixels) * 4 + 512 + 16 * (1u << 16)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": file too large\n", path);
        fclose(file);
        return nullptr;
    }
    unsigned char *bytes = static_cast<unsigned char *>(slMalloc(size));
    const bool read = fread(bytes, 1, size, file) == size;
    fclose(file);
    SGIFile sgi{
        bytes,   size,   bytes[2], bigEndian16(bytes + 6), bigEndian16(bytes + 8), bigEndian16(bytes + 10),
        nullptr, nullptr};
    const char *fault = nullptr;
    // The number of rows over all channels. A 64 x 64 picture with 3 channels has 192, needing 192
    // * 8 = 1536 bytes of row table if run-length coded, or 192 * 64 = 12288 bytes of data if not.
    const size_t planes = static_cast<size_t>(sgi.ysize) * sgi.zsize;
    if (!read)
        fault = "could not read the file";
    else if (bigEndian16(bytes) != 474)
        fault = "not an SGI file";
    else if (bytes[3] != 1)
        fault = "only 8-bit channels are supported";
    else if (sgi.zsize == 0 || !slImageSizeAcceptable(sgi.xsize, sgi.ysize))
        fault = "bad image size";
    else if (sgi.rle && planes * 8 > size - 512)
        fault = "row table outside the file";
    else if (!sgi.rle && planes * sgi.xsize > size - 512)
        fault = "image data outside the file";
    if (sgi.rle) {
        // The table of starts follows the header and the table of lengths follows it, four bytes
        // per row in each: with 192 rows, the lengths begin at 512 + 768 = 1280.
        sgi.starts = bytes + 512;
        sgi.lengths = sgi.starts + planes * 4;
    }
    unsigned char *pixels = nullptr;
    if (!fault) {
        const size_t w = sgi.xsize, h = sgi.ysize;
        // Channels beyond the fourth are ignored.
        const unsigned channels = sgi.zsize < 4 ? sgi.zsize : 4;
        pixels = static_cast<unsigned char *>(slMalloc(w * h * 4));
        // Holds one picture row with its channels side by side, w bytes each, which the loop below
        // interleaves into four bytes per pixel.
        unsigned char *row = static_cast<unsigned char *>(slMalloc(w * 4));
        for (unsigned y = 0; y < h && !fault; ++y) {
            for (unsigned c = 0; c < channels && !fault; ++c)
                if (!slSGIImageGetRow(sgi, row + c * w, y, c)) fault = "bad run-length row";
            unsigned char *out = pixels + y * w * 4;
            for (size_t x = 0; x < w && !fault; ++x) {
                unsigned char *p = out + x * 4;
                // With three channels, alpha is 255 or, if alphaFromColour is set, the inverse of
                // the average: (30, 60, 90) averages 60 and gives alpha 195, so black is opaque
                // and white transparent.
                if (channels >= 3) {
                    p[0] = row[x];
                    p[1] = row[w + x];
                    p[2] = row[2 * w + x];
                    if (channels == 4)
                        p[3] = row[3 * w + x];
                    else
                        p[3] = alphaFromColour ? static_cast<unsigned char>(255 - (p[0] + p[1] + p[2]) / 3)
                                               : 255;
                } else if (channels == 2) {
                    p[0] = p[1] = p[2] = row[x];
                    p[3] = row[w + x];
                } else {
                    // A single channel serves as grey and alpha alike, so dark pixels are also the
                    // more transparent ones.
                    p[0] = p[1] = p[2] = p[3] = row[x];
                }
            }
        }
        slFree(row);
    }
    // Released only after decoding, since the rows and tables in sgi point into it.
    slFree(bytes);
    // A fault found halfway discards the partly filled picture and leaves width, height and
    // components untouched.
    if (fault) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": %s\n", path, fault);
        slFree(pixels);
        return nullptr;
    }
    *width = static_cast<int>(sgi.xsize);
    *height = static_cast<int>(sgi.ysize);
    *components = 4;
    // The caller takes over the buffer, which came from slMalloc. It has four bytes per pixel
    // whatever the file's channel count.
    return pixels;
}
