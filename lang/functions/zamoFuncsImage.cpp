/*
 * Gives simulations image buffers they can create, load, read or change byte by byte, and save as
 * PNG. Each image travels through the script as an SK_IMAGE handle to a zaImageData record made by
 * newImage, which owns a separate pixel buffer; freeImageData releases both. The functions that
 * take an image fetch it with imageArg, and a null one makes them answer -1. Access to single
 * bytes goes through byteAt, which holds the one bounds test. zaInitImageFuncs binds the functions
 * to their script names and types.
 */
#include "lang/functions/zamoFuncsImage.h"

#include "lang/functions/internal.h"
#include "lang/functions/zamoFuncsObject.h"
#include "lang/runtime.h"
#include "render/image.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"

namespace {

// Takes over the pixel buffer without copying it; freeImageData later frees it with slFree. Null
// pixels force the size to 0 x 0, and byteAt relies on that to refuse each coordinate of such an
// image before it touches the pointer.
zaImageData *newImage(unsigned char *pixels, int width, int height) {
    auto *image = static_cast<zaImageData *>(slMalloc(sizeof(zaImageData)));
    image->pixels = pixels;
    image->width = pixels ? width : 0;
    image->height = pixels ? height : 0;
    return image;
}

// The byte of an x, y pair, or null after the out-of-bounds message.
unsigned char *byteAt(zaImageData *image, int x, int y) {
    // x counts bytes along a row, not pixels, so it runs to width * 4 - 1. In a 2 x 2 image, x =
    // 5, y = 1 gives offset 5 + 1 * 2 * 4 = 13, the second byte of the second pixel in row 1.
    if (x < 0 || y < 0 || x >= image->width * 4 || y >= image->height) {
        slMessage(MSG_ALWAYS, "data matrix access (%d, %d) out of bounds (%d, %d)\n", x, y, image->width,
                  image->height);
        return nullptr;
    }
    return image->pixels + static_cast<size_t>(x) +
           static_cast<size_t>(y) * static_cast<size_t>(image->width) * 4;
}

// The image of an argument; a null one prints "<function> called with
// uninitialized image data" and the function fails.
zaImageData *imageArg(const zaEval &argument, const char *function) {
    auto *image = zaHandleArg<zaImageData>(argument);
    if (!image) slMessage(MSG_ALWAYS, "%s called with uninitialized image data\n", function);
    return image;
}

int getWidth(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *image = imageArg(arguments[0], "getWidth");
    if (!image) return -1;
    *result = zaIntEval(image->width);
    return 1;
}

int getHeight(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *image = imageArg(arguments[0], "getHeight");
    if (!image) return -1;
    *result = zaIntEval(image->height);
    return 1;
}

// Hands out the buffer itself, not a copy: the pointer dangles once freeImageData has run, and it
// is null for an image whose file could not be read.
int pixelPointer(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *image = imageArg(arguments[0], "pixelPointer");
    if (!image) return -1;
    *result = zaHandleEval(SK_POINTER, image->pixels);
    return 1;
}

// Scales a byte to 0.0 to 1.0, so 255 reads as 1.0 and 51 as 0.2. Coordinates out of bounds give
// 0.0 after byteAt's message, and the call still counts as a success.
int getValueAtCoordinates(zaEval *arguments, zaEval *result, zaInstance *) {
    auto *image = imageArg(arguments[0], "getValueAtCoordinates");
    if (!image) return -1;
    unsigned char *byte = byteAt(image, arguments[1].values.intValue, arguments[2].values.intValue);
    *result = zaDoubleEval(byte ? *byte / 255.0 : 0.0);
    return 1;
}

int setValueAtCoordinates(zaEval *arguments, zaEval *, zaInstance *) {
    auto *image = imageArg(arguments[0], "setValueAtCoordinates");
    if (!image) return -1;
    unsigned char *byte = byteAt(image, arguments[1].values.intValue, arguments[2].values.intValue);
    if (byte) {
        // Scales 0.0 to 1.0 up to a byte, clamps it and drops the fraction: 1.2 becomes 306 and is
        // stored as 255, while 0.5 becomes 127.5 and is stored as 127, which reads back as about
        // 0.498.
        const double value = arguments[3].values.doubleValue * 255;
        *byte = static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
    return 1;
}

// Two failures look different to the script. A file that is not found gives a null image handle,
// while a file that is found but cannot be decoded gives a real image record of size 0 x 0, which
// still has to be freed.
int loadImageFromFile(zaEval *arguments, zaEval *result, zaInstance *caller) {
    const char *name = zaArgumentText(arguments[0]);
    zaRuntime *runtime = zaEngineOf(caller);
    char *path = runtime->hooks.findFile(runtime, name, nullptr);
    if (!path) {
        slMessage(MSG_ALWAYS, "Could not locate file \"%s\"\n", name);
        *result = zaHandleEval(SK_IMAGE, nullptr);
        return 1;
    }
    int width = 0, height = 0, components = 0;
    unsigned char *pixels = slReadImage(path, &width, &height, &components, 0);
    slFree(path);
    *result = zaHandleEval(SK_IMAGE, newImage(pixels, width, height));
    return 1;
}

int writeImageToFile(zaEval *arguments, zaEval *result, zaInstance *caller) {
    auto *image = imageArg(arguments[0], "writeImageToFile");
    if (!image) return -1;
    zaRuntime *runtime = zaEngineOf(caller);
    char *path = runtime->hooks.outputPath(runtime, zaArgumentText(arguments[1]));
    *result = zaIntEval(slWritePNGImage(path, image->width, image->height, image->pixels, 1));
    slFree(path);
    return 1;
}

int freeImageData(zaEval *arguments, zaEval *, zaInstance *) {
    auto *image = imageArg(arguments[0], "freeImageData");
    if (!image) return -1;
    // The handle is forgotten while the address still belongs to this image, and the pixels go
    // before the record, since the record holds the pointer to them.
    slHandleForget(image);
    slFree(image->pixels);
    slFree(image);
    return 1;
}

int initImageData(zaEval *arguments, zaEval *result, zaInstance *) {
    // The sizes are widened to long long before they are multiplied: 70000 x 70000 is
    // 4,900,000,000, which would overflow an int and could slip under the pixel limit.
    const long long width = arguments[0].values.intValue, height = arguments[1].values.intValue;
    if (width <= 0 || height <= 0 || width * height > slMaxImagePixels) {
        slMessage(MSG_ALWAYS, "initImageData: cannot make an image of %lld x %lld pixels\n", width, height);
        return -1;
    }
    auto *pixels = static_cast<unsigned char *>(slMalloc(static_cast<size_t>(width * height * 4)));
    *result = zaHandleEval(SK_IMAGE, newImage(pixels, static_cast<int>(width), static_cast<int>(height)));
    return 1;
}

}  // namespace

// Each entry lists the result type first, then the argument types, and ends with 0. The functions
// read their arguments by position without checking types, so an entry must match what its
// function reads.
void zaInitImageFuncs(zaNamespace *n) {
    const int image = zaHandleType(SK_IMAGE);
    zaNewZamoCall(n, "getWidth", getWidth, AT_INT, image, 0);
    zaNewZamoCall(n, "getHeight", getHeight, AT_INT, image, 0);
    zaNewZamoCall(n, "pixelPointer", pixelPointer, zaHandleType(SK_POINTER), zaNullableHandleType(SK_IMAGE),
                  0);
    zaNewZamoCall(n, "getValueAtCoordinates", getValueAtCoordinates, AT_DOUBLE, image, AT_INT, AT_INT, 0);
    zaNewZamoCall(n, "setValueAtCoordinates", setValueAtCoordinates, AT_NULL, image, AT_INT, AT_INT,
                  AT_DOUBLE, 0);
    zaNewZamoCall(n, "loadImageFromFile", loadImageFromFile, zaNullableHandleType(SK_IMAGE), AT_STRING, 0);
    zaNewZamoCall(n, "writeImageToFile", writeImageToFile, AT_INT, image, AT_STRING, 0);
    zaNewZamoCall(n, "freeImageData", freeImageData, AT_NULL, image, 0);
    zaNewZamoCall(n, "initImageData", initImageData, image, AT_INT, AT_INT, 0);
}
