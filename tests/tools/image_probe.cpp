// Reads and writes images through orvex's image library for the checks of
// image_pil_check.py.
//   image_probe read PATH [ALPHA_FROM_COLOUR]   prints "W H" and the RGBA
//       bytes in hex, bottom row first, or "null" when the reader refuses
//   image_probe write PATH W H HAS_ALPHA         takes the rows in hex on
//       standard input, first row first, and prints the writer's result
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/image.h"
#include "util/memory.h"

int main(int argc, char **argv) {
    if (argc >= 3 && !strcmp(argv[1], "read")) {
        int width = 0, height = 0, components = 0;
        unsigned char *pixels =
            slReadImage(argv[2], &width, &height, &components, argc > 3 ? atoi(argv[3]) : 0);
        if (!pixels) {
            printf("null\n");
            return 0;
        }
        printf("%d %d %d\n", width, height, components);
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        for (size_t i = 0; i < bytes; ++i) printf("%02x", pixels[i]);
        printf("\n");
        slFree(pixels);
        return 0;
    }
    if (argc == 6 && !strcmp(argv[1], "write")) {
        const int width = atoi(argv[3]), height = atoi(argv[4]), hasAlpha = atoi(argv[5]);
        std::vector<unsigned char> pixels;
        unsigned value = 0;
        while (scanf("%2x", &value) == 1) pixels.push_back(static_cast<unsigned char>(value));
        const size_t need = static_cast<size_t>(width) * static_cast<size_t>(height) * (hasAlpha ? 4 : 3);
        if (pixels.size() < need) {
            fprintf(stderr, "need %zu bytes, have %zu\n", need, pixels.size());
            return 2;
        }
        printf("%d\n", slWritePNGImage(argv[2], width, height, pixels.data(), hasAlpha));
        return 0;
    }
    fprintf(stderr, "usage: image_probe read PATH [ALPHA] | write PATH W H HAS_ALPHA\n");
    return 2;
}
