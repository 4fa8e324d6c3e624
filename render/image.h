// Image files in and out. Every reader gives 8-bit RGBA pixels, rows of
// width x 4 bytes with the bottom row of the picture first (the order OpenGL
// takes and gives pixels), in a buffer from slMalloc that the caller frees.
// Readers take files from anywhere: every size and offset in a file is
// checked before it is used, and a bad file gives a level-0 message and null.
#pragma once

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

// Copies row i of the source to row rows - 1 - i of the destination.
void slReversePixelBuffer(const unsigned char *source, unsigned char *destination, int rowBytes, int rows);
