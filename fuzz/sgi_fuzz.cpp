// libFuzzer target for the SGI reader: the input is read as an SGI file,
// with alpha made from the colour when its first byte is odd (the flag only
// changes how three-channel pixels get their alpha).
#include "fuzz/image_fuzz.h"

namespace {
int gAlphaFromColour = 0;
unsigned char *readSGI(const char *path, int *width, int *height, int *components) {
    return slReadSGIImage(path, width, height, components, gAlphaFromColour);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    gAlphaFromColour = size > 0 && (data[0] & 1);
    return fuzzimage::readThrough(data, size, readSGI);
}
