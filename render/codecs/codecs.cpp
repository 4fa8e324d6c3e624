// The image formats read and written through their libraries: JPEG files
// read with libjpeg, PNG files read and written with libpng, installed as
// the codecs of render/image.h. The runner loads them as a module on the
// first such image, so that runs without images do not load the libraries.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "render/image.h"
#include "util/error.h"
#include "util/memory.h"

namespace {

// ---- JPEG ----

struct JPEGError {
    // Must stay the first member: slJPEGErrorExit receives a pointer to the manager and casts it
    // back to the whole JPEGError.
    jpeg_error_mgr manager;
    jmp_buf back;
};

// libjpeg requires that this handler does not return. It prints the reason and jumps to the setjmp
// in readJPEG, which does the cleaning up.
void slJPEGErrorExit(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    slMessage(MSG_ALWAYS, "error reading JPEG image: %s\n", text);
    longjmp(reinterpret_cast<JPEGError *>(info->err)->back, 1);
}

// Replaces the output of libjpeg's warnings and trace messages; decoding goes on after them.
void jpegQuiet(j_common_ptr, int) {}

// ---- PNG ----

void pngError(png_structp png, png_const_charp) {
    // libpng must not get control back after an error. Its own text is dropped, since the reader
    // and the writer print a message where the jump lands.
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libjpeg leaves through longjmp on an error, so this function holds nothing
// with a destructor.
unsigned char *readJPEG(const char *path, int *width, int *height, int *components) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        slImageOpenFailure(path);
        return nullptr;
    }
    jpeg_decompress_struct info;
    JPEGError error;
    // Changed after setjmp and read after a longjmp; without volatile its value would be
    // indeterminate there.
    unsigned char *volatile pixels = nullptr;
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = slJPEGErrorExit;
    error.manager.emit_message = jpegQuiet;
    // Any later libjpeg error arrives here. If it struck before the buffer was allocated, pixels
    // is still null.
    if (setjmp(error.back)) {
        jpeg_destroy_decompress(&info);
        fclose(file);
        slFree(pixels);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // This counts the components stored in the file, so greyscale (1) and CMYK (4) pictures are
    // refused.
    if (info.num_components != 3) {
        slMessage(MSG_ALWAYS, "error opening image file \"%s\": JPEG files must be RGB\n", path);
        jpeg_destroy_decompress(&info);
        fclose(file);
        return nullptr;
    }
    // Checked once the header is known, before the decoder and the pixel buffer take memory for
    // the picture.
    if (!slImageSizeAcceptable(info.image_width, info.image_height)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": image of %u x %u pixels is too large\n", path,
                  info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        fclose(file);
        return nullptr;
    }
    // jpeg_read_header sets a default here, so the choice has to come after it and before
    // jpeg_start_decompress.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const size_t w = info.output_width, h = info.output_height;
    pixels = static_cast<unsigned char *>(slMalloc(w * h * 4));
    // The row comes from libjpeg's image pool and goes away with the decompressor, on the error
    // path too, so it is not freed by hand.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(w * 3), 1);
    while (info.output_scanline < info.output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        const size_t n = info.output_scanline;
        jpeg_read_scanlines(&info, row, 1);
        // The buffer holds the bottom row first: in a picture 480 high, file row 0 goes to row
        // 479.
        unsigned char *out = pixels + (h - 1 - n) * w * 4;
        for (size_t x = 0; x < w; ++x) {
            const unsigned char *in = row[0] + x * 3;
            out[x * 4] = in[0];
            out[x * 4 + 1] = in[1];
            out[x * 4 + 2] = in[2];
            // JPEG has no alpha, so it is made from darkness: white gives 0, black 255, and pure
            // red 255 - 85 = 170.
            out[x * 4 + 3] = static_cast<unsigned char>(255 - (in[0] + in[1] + in[2]) / 3);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(file);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *components = 4;
    // The buffer comes from slMalloc and now belongs to the caller.
    return pixels;
}

// libpng leaves through longjmp on an error, so this function holds nothing
// with a destructor.
unsigned char *readPNG(const char *path, int *width, int *height, int *components) {
    FILE *file = fopen(path, "rb");
    if (!file) {
        slImageOpenFailure(path);
        return nullptr;
    }
    unsigned char signature[8];
    // A file shorter than eight bytes fails here as well. These bytes are now consumed, which
    // png_set_sig_bytes reports to libpng further down.
    if (fread(signature, 1, 8, file) != 8 || png_sig_cmp(signature, 0, 8)) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": not a PNG file\n", path);
        fclose(file);
        return nullptr;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null if either structure could not be made, so one test covers both;
    // png_destroy_read_struct accepts a null png.
    if (!info) {
        slMessage(MSG_ALWAYS, "error reading image file \"%s\": error creating PNG structure\n", path);
        png_destroy_read_struct(&png, nullptr, nullptr);
        fclose(file);
        return nullptr;
    }
    unsigned char *volatile pixels = nullptr;
    png_bytep *volatile rows = nullptr;
    // Names the step under way for the message after a jump, and is volatile for the same reason
    // as the two pointers.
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
    // Limits the memory a single chunk may take to 8 MiB, so a small compressed chunk cannot
    // expand without bound.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_init_io(png, file);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    // Palette files carry the colour bit too and pass; greyscale files, with or without alpha, are
    // refused.
    if (!(colourType & PNG_COLOR_MASK_COLOR)) {
        slMessage(MSG_ALWAYS, "error opening image file \"%s\": PNG files must be RGB or RGBA\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return nullptr;
    }
    if (!slImageSizeAcceptable(w, h)) {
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
    // The filler is added only where no alpha channel exists. After it every row is w * 4 bytes,
    // the size the buffer below relies on.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the transformations requested above, so it has to follow them and precede the
    // reading of rows.
    png_read_update_info(png, info);
    stage = "error reading PNG file";
    pixels = static_cast<unsigned char *>(slMalloc(static_cast<size_t>(w) * h * 4));
    rows = static_cast<png_bytep *>(slMalloc(sizeof(png_bytep) * h));
    // libpng fills rows from the top of the picture, so pointing them backwards stores the bottom
    // row first, as readJPEG does. With h = 2, rows[0] points to the second half of the buffer.
    for (png_uint_32 i = 0; i < h; ++i) rows[i] = pixels + static_cast<size_t>(h - 1 - i) * w * 4;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    // Only the table of row pointers is released; the pixels they point into go to the caller.
    slFree(rows);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    *components = 4;
    return pixels;
}

// Expects the top row first, 3 or 4 bytes per pixel without padding between rows. Unlike the
// readers it does not turn the picture over.
int writePNG(const char *path, int width, int height, const unsigned char *pixels, int hasAlpha) {
    // Tested before fopen, which would empty an existing file.
    if (!slImageSizeAcceptable(width, height) || !pixels) {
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
    // The order matters: setjmp needs a valid png, which a non-null info guarantees. The branch
    // serves both failed creation and every later libpng error.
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
    // For a width of 640 this is 1920 bytes without alpha and 2560 with it.
    const size_t rowBytes = static_cast<size_t>(width) * (hasAlpha ? 4 : 3);
    rows = static_cast<png_bytep *>(slMalloc(sizeof(png_bytep) * static_cast<size_t>(height)));
    for (int i = 0; i < height; ++i)
        rows[i] = const_cast<png_bytep>(pixels) + static_cast<size_t>(i) * rowBytes;
    // png_write_png takes the rows from info, so they must be set first and stay allocated until
    // it returns.
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    slFree(rows);
    // Buffered data may reach the disk only now, so a full disk can first show up as a failing
    // fclose.
    if (fclose(file) != 0) {
        slMessage(MSG_ALWAYS, "Error writing PNG file \"%s\"\n", path);
        return -1;
    }
    return 0;
}

// The methods forward to the functions above. The leading :: is needed because each member hides
// the function of the same name, and an unqualified call would recurse.
class LibraryCodecs final : public slImageCodecs {
public:
    unsigned char *readJPEG(const char *path, int *width, int *height, int *components) override {
        return ::readJPEG(path, width, height, components);
    }
    unsigned char *readPNG(const char *path, int *width, int *height, int *components) override {
        return ::readPNG(path, width, height, components);
    }
    int writePNG(const char *path, int width, int height, const unsigned char *pixels,
                 int hasAlpha) override {
        return ::writePNG(path, width, height, pixels, hasAlpha);
    }
};

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up in a loaded module. The codecs object
// is static because its address is handed over and has to outlive this call.
extern "C" void slInstallImageModule() {
    static LibraryCodecs codecs;
    slInstallImageCodecs(&codecs);
}
