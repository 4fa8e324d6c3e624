#include "render/image.h"

#include <strings.h>
#include <sys/stat.h>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "render/camera.h"
#include "render/drawing.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

bool acceptableSize(long long width, long long height) {
    return width > 0 && height > 0 && width * height <= slMaxImagePixels;
}

void openFailure(const char *path) {
    slMessage(MSG_ALWAYS, "error opening image file \"%s\": %s\n", path, strerror(errno));
}

// ---- JPEG ----

struct JPEGError {
    jpeg_error_mgr manager;
    jmp_buf back;
};

void slJPEGErrorExit(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    slMessage(MSG_ALWAYS, "error reading JPEG image: %s\n", text);
    longjmp(reinterpret_cast<JPEGError *>(info->err)->back, 1);
}

void jpegQuiet(j_common_ptr, int) {}

// ---- PNG ----

void pngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// ---- SGI ----

unsigned short bigEndian16(const unsigned char *bytes) {
    return static_cast<unsigned short>(bytes[0] << 8 | bytes[1]);
}

unsigned int bigEndian32(const unsigned char *bytes) {
    return static_cast<unsigned int>(bytes[0]) << 24 | static_cast<unsigned int>(bytes[1]) << 16 |
           static_cast<unsigned int>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

void slReversePixelBuffer(const unsigned char *source, unsigned char *destination, int rowBytes, int rows) {
    for (int i = 0; i < rows; ++i)
        memcpy(destination + static_cast<size_t>(rows - 1 - i) * static_cast<size_t>(rowBytes),
               source + static_cast<size_t>(i) * static_cast<size_t>(rowBytes),
               static_cast<size_t>(rowBytes));
}

int slPNGSnapshot(slWorld *world, slCamera *camera, const char *path) {
    if (!camera || !acceptableSize(camera->width, camera->height)) {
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
    slReversePixelBuffer(view.data(), picture.data(), rowBytes, camera->height);
    return slWritePNGImage(path, camera->width, camera->height, picture.data(), 0);
}

unsigned char *slReadImage(const char *path, int *width, int *height, int *components, int alphaFromColour) {
    const char *dot = strrchr(path, '.');
    if (dot && !strcasecmp(dot, ".jpg")) return slReadJPEGImage(path, width, height, components);
    if (dot && !strcasecmp(dot, ".png")) return slReadPNGImage(path, width, height, components);
    if (dot && !strcasecmp(dot, ".sgi"))
        return slReadSGIImage(path, width, height, components, alphaFromColour);
    slMessage(MSG_ALWAYS, "Unknown or unsupported image type for file \"%s\"\n", path);
    return nullptr;
}

// libjpeg leaves through longjmp on an error, so this function holds nothing
// with a destructor.
unsigned char *slReadJPEGImage(const char *path, int *width, int *height, int *components) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        openFailure(path);
        return nullptr;
    }
    jpeg_decompress_struct info;
    JPEGError error;
    unsigned char *volatile pixels = nullptr;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = slJPEGErrorExit;
    error.manager.emit_message = jpegQuiet;
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        fclose(file);
        slFree(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 3) {
        slMessage(MSG_ALWAYS, "error opening image file \"%s\": JPEG files must be RGB\n", path);
        jpeg_destroy_decompress(&info);
        fclose(file);
        return nullptr;
    }
    if (!acceptableSize(info.image_width, info.image_height)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": image of %u x %u pixels is too large\n", path,
                  info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        fclose(file);
        return nullptr;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t w = info.output_width, h = info.output_height;
    pixels = static_cast<unsigned char *>(slMalloc(w * h * 4));
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(w * 3), 1);
    while (info.output_scanline < info.output_height) {
        const size_t n = info.output_scanline;
        jpeg_read_scanlines(&info, row, 1);
        unsigned char *out = pixels + (h - 1 - n) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const unsigned char *in = row[0] + x * 3;
            out[x * 4] = in[0];
            out[x * 4 + 1] = in[1];
            out[x * 4 + 2] = in[2];
            out[x * 4 + 3] = static_cast<unsigned char>(255 - (in[0] + in[1] + in[2]) / 3);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(file);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *components = 4;
    return pixels;
}

// libpng leaves through longjmp on an error, so this function holds nothing
// with a destructor.
unsigned char *slReadPNGImage(const char *path, int *width, int *height, int *components) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        openFailure(path);
        return nullptr;
    }
    unsigned char signature[8];
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": not a PNG file\n", path);
        fclose(file);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": error creating PNG structure\n", path);
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(file);
        return nullptr;
    }
    unsigned char *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    const char *volatile stage = "error reading PNG info";
    if (setjmp(png_jmpbuf(png))) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": %s\n", path, stage);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        slFree(pixels);
        slFree(rows);
        return nullptr;
    }
    // A header claiming a huge picture is refused before any row is kept.
    png_set_user_limits(png, 1u << 16, 1u << 16);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    if (!(colourType & PNG_COLOR_MASK_COLOR)) {
        slMessage(MSG_ALWAYS, "error opening image file \"%s\": PNG files must be RGB or RGBA\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return nullptr;
    }
    if (!acceptableSize(w, h)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": image of %u x %u pixels is too large\n", path,
                  static_cast<unsigned>(w), static_cast<unsigned>(h));
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return nullptr;
    }
    // Palette and 16-bit files become 8-bit RGB(A) rows; a transparency
    // chunk becomes the alpha channel; files without alpha get 255.
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    png_set_strip_16(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    stage = "error reading PNG file";
    pixels = static_cast<unsigned char *>(slMalloc(static_cast<size_t>(w) * h * 4));
    rows = static_cast<png_bytep *>(slMalloc(sizeof(png_bytep) * h));
    for (png_uint_32 i = 0; i < h; ++i) rows[i] = pixels + static_cast<size_t>(h - 1 - i) * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    slFree(rows);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *components = 4;
    return pixels;
}

int slWritePNGImage(const char *path, int width, int height, const unsigned char *pixels, int hasAlpha) {
    if (!acceptableSize(width, height) || !pixels) {
        slMessage(MSG_ALWAYS, "Error writing PNG file \"%s\"\n", path);
        return -1;
    }
    FILE *file = fopen(path, "wb");
    if (!file) {
        slMessage(MSG_ALWAYS, "Could not open image file \"%s\" for writing: %s\n", path, strerror(errno));
        return -1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_bytep *volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        slMessage(MSG_ALWAYS, "Error writing PNG file \"%s\"\n", path);
        png_destroy_write_struct(&png, info ? &info : nullptr);
        fclose(file);
        slFree(rows);
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const size_t rowBytes = static_cast<size_t>(width) * (hasAlpha ? 4 : 3);
    rows = static_cast<png_bytep *>(slMalloc(sizeof(png_bytep) * static_cast<size_t>(height)));
    for (int i = 0; i < height; ++i)
        rows[i] = const_cast<png_bytep>(pixels) + static_cast<size_t>(i) * rowBytes;
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    slFree(rows);
    if (fclose(file) != 0) {
        slMessage(MSG_ALWAYS, "Error writing PNG file \"%s\"\n", path);
        return -1;
    }
    return 0;
}

namespace {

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
    const size_t index = static_cast<size_t>(row) + static_cast<size_t>(channel) * sgi.ysize;
    if (!sgi.rle) {
        memcpy(out, sgi.bytes + 512 + static_cast<size_t>(sgi.xsize) * index, sgi.xsize);
        return true;
    }
    const size_t start = bigEndian32(sgi.starts + index * 4), length = bigEndian32(sgi.lengths + index * 4);
    if (start > sgi.size || length > sgi.size - start) return false;
    const unsigned char *in = sgi.bytes + start, *end = in + length;
    size_t filled = 0;
    while (in < end) {
        const unsigned char count = *in++;
        const size_t n = count & 0x7f;
        if (n == 0) break;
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
    if (filled < sgi.xsize) memset(out + filled, 0, sgi.xsize - filled);
    return true;
}

}  // namespace

unsigned char *slReadSGIImage(const char *path, int *width, int *height, int *components,
                              int alphaFromColour) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        openFailure(path);
        return nullptr;
    }
    struct stat status;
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
    const size_t planes = static_cast<size_t>(sgi.ysize) * sgi.zsize;
    if (!read)
        fault = "could not read the file";
    else if (bigEndian16(bytes) != 474)
        fault = "not an SGI file";
    else if (bytes[3] != 1)
        fault = "only 8-bit channels are supported";
    else if (sgi.zsize == 0 || !acceptableSize(sgi.xsize, sgi.ysize))
        fault = "bad image size";
    else if (sgi.rle && planes * 8 > size - 512)
        fault = "row table outside the file";
    else if (!sgi.rle && planes * sgi.xsize > size - 512)
        fault = "image data outside the file";
    if (sgi.rle) {
        sgi.starts = bytes + 512;
        sgi.lengths = sgi.starts + planes * 4;
    }
    unsigned char *pixels = nullptr;
    if (!fault) {
        const size_t w = sgi.xsize, h = sgi.ysize;
        const unsigned channels = sgi.zsize < 4 ? sgi.zsize : 4;
        pixels = static_cast<unsigned char *>(slMalloc(w * h * 4));
        unsigned char *row = static_cast<unsigned char *>(slMalloc(w * 4));
        for (unsigned y = 0; y < h && !fault; ++y) {
            for (unsigned c = 0; c < channels && !fault; ++c)
                if (!slSGIImageGetRow(sgi, row + c * w, y, c)) fault = "bad run-length row";
            unsigned char *out = pixels + y * w * 4;
            for (size_t x = 0; x < w && !fault; ++x) {
                unsigned char *p = out + x * 4;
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
                    p[0] = p[1] = p[2] = p[3] = row[x];
                }
            }
        }
        slFree(row);
    }
    slFree(bytes);
    if (fault) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": %s\n", path, fault);
        slFree(pixels);
        return nullptr;
    }
    *width = static_cast<int>(sgi.xsize);
    *height = static_cast<int>(sgi.ysize);
    *components = 4;
    return pixels;
}
