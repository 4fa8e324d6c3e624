// Image files in and out. Every reader gives 8-bit RGBA pixels, rows of
// width x 4 bytes with the bottom row of the picture first (the order OpenGL
// takes and gives pixels), in a buffer from slMalloc that the caller frees.
// Readers take files from anywhere: every size and offset in a file is
// checked before it is used, and a bad file gives a level-0 message and null.
#pragma once

#include <string>
#include <vector>

struct slWorld;
struct slCamera;

// The largest picture a reader accepts, in pixels (a 256 MiB buffer).
constexpr long long slMaxImagePixels = 1LL << 26;

// Chooses the reader by the text after the last "." (.jpg, .png, .sgi, in
// any case). alphaFromColour is used by the SGI reader only.
unsigned char *slReadImage(const char *path, int *width, int *height, int *components, int alphaFromColour);
unsigned char *slReadJPEGImage(const char *path, int *width, int *height, int *components);
unsigned char *slReadPNGImage(const char *path, int *width, int *height, int *components);
unsigned char *slReadSGIImage(const char *path, int *width, int *height, int *components,
                              int alphaFromColour);

// Writes an 8-bit RGBA (hasAlpha 1) or RGB (hasAlpha 0, rows of width x 3
// bytes) PNG; the first row of the buffer becomes the top row of the file.
// Returns 0 or -1.
int slWritePNGImage(const char *path, int width, int height, const unsigned char *pixels, int hasAlpha);

// Writes the camera's view of the world (drawn by render/drawing.h) as an RGB
// PNG, its top row first: the writer's 0 or -1, and -1 after a message when
// there is no drawing or no camera.
int slPNGSnapshot(slWorld *world, slCamera *camera, const char *path);

// Whether a picture of this size may be read or written.
bool slImageSizeAcceptable(long long width, long long height);
// The message for an image file that cannot be opened, with errno's reason.
void slImageOpenFailure(const char *path);

// The formats that need libraries of their own (libjpeg, libpng), behind the
// readers and the writer above. The runner loads them as a module
// (liborvex_image.so) the first time a simulation reads or writes a JPEG or
// PNG file, so that runs without such images do not load the libraries.
class slImageCodecs {
public:
    virtual ~slImageCodecs() = default;
    // As slReadJPEGImage, slReadPNGImage and slWritePNGImage.
    virtual unsigned char *readJPEG(const char *path, int *width, int *height, int *components) = 0;
    virtual unsigned char *readPNG(const char *path, int *width, int *height, int *components) = 0;
    virtual int writePNG(const char *path, int width, int height, const unsigned char *pixels,
                         int hasAlpha) = 0;
};
void slInstallImageCodecs(slImageCodecs *codecs);
// The codecs' entry function (render/codecs), which installs them; looked up
// by this name in the module.
extern "C" void slInstallImageModule();
constexpr const char *kImageModuleEntry = "slInstallImageModule";
// Without the codecs linked in, the first JPEG or PNG file read or written
// loads the image module from the first of these paths that exists. Without
// one (none exists or it fails to load: one warning says why) no JPEG or PNG
// file is read (null) or written (-1).
void slImageLoadOnDemand(std::vector<std::string> modulePaths);

// Copies row i of the source to row rows - 1 - i of the destination.
void slReversePixelBuffer(const unsigned char *source, unsigned char *destination, int rowBytes, int rows);
