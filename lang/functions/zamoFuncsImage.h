// The image internal functions: RGBA buffers that simulations create, load
// from PNG, JPEG or SGI files, change byte by byte and save as PNG.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// An image buffer: width x height RGBA pixels, bottom row first. `pixels` is
// null (and the size 0 x 0) when loading the file failed.
struct zaImageData {
    unsigned char *pixels;
    int width;
    int height;
};

// Registers the image functions, in their fixed order, into
// `internalFunctions`.
void zaInitImageFuncs(zaNamespace *internalFunctions);
