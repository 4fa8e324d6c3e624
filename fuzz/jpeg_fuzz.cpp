// libFuzzer target for the JPEG reader: the input is read as a JPEG file.
#include "fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return fuzzimage::readThrough(data, size, slReadJPEGImage);
}
