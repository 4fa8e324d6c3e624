// libFuzzer target for the PNG reader: the input is read as a PNG file.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzimage::readThrough(data, size, slReadPNGImage);
}
