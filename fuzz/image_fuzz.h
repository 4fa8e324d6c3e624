// What the image-reader fuzz targets share: the input becomes a file in
// memory (a memfd, named through /proc/self/fd), read by one reader; a
// picture that comes back must have the size it claims, within the limit,
// and every byte of it is read, so the sanitizers see a short buffer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "render/image.h"
#include "util/error.h"
#include "util/memory.h"

namespace fuzzimage {

using Reader = unsigned char *(*)(const char *path, int *width, int *height, int *components);

inline void quiet(const char *) {}

inline int readThrough(const uint8_t *data, size_t size, Reader reader) {
    slSetMessageCallbackFunction(quiet);
    static const int fd = memfd_create("image", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int width = -1, height = -1, components = 0;
    unsigned char *pixels = reader(path.c_str(), &width, &height, &components);
    if (!pixels) return 0;
    if (width <= 0 || height <= 0 || components != 4 ||
        static_cast<long long>(width) * height > slMaxImagePixels)
        __builtin_trap();
    static volatile unsigned sink;
    unsigned sum = 0;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    for (size_t i = 0; i < bytes; ++i) sum += pixels[i];
    sink = sum;
    slFree(pixels);
    return 0;
}

}  // namespace fuzzimage
