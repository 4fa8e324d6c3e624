// Writes movies of a synthetic picture through orvex's movie encoder for the
// checks of movie_ffprobe_check.py.
//   movie_probe PATH WIDTH HEIGHT FPS FRAMES
// Frame k at picture column x and row y (row 0 at the top) is
//   red   = x * 255 / (width - 1)
//   green = y * 255 / (height - 1)
//   blue  = 230 inside the square of side height / 3 whose left edge is at
//           column (k * 4) mod (width - side), its top at row height / 3,
//           and 40 elsewhere,
// handed to the encoder bottom row first as OpenGL reads it. Prints the
// answers of every add and then of the finish, one line, or "null" when the
// movie could not be made.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "render/movie.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: movie_probe PATH WIDTH HEIGHT FPS FRAMES\n");
        return 2;
    }
    const int width = atoi(argv[2]), height = atoi(argv[3]), fps = atoi(argv[4]), frames = atoi(argv[5]);
    slMovie *movie = slMovieCreate(argv[1], width, height, fps);
    if (!movie) {
        printf("null\n");
        return 0;
    }
    const int w = movie->width, h = movie->height, side = h / 3;
    std::vector<unsigned char> rgb(static_cast<size_t>(w) * h * 3);
    for (int k = 0; k < frames; ++k) {
        const int left = (k * 4) % (w - side);
        for (int y = 0; y < h; ++y) {
            unsigned char *row = rgb.data() + static_cast<size_t>(h - 1 - y) * w * 3;
            for (int x = 0; x < w; ++x) {
                const bool square = x >= left && x < left + side && y >= h / 3 && y < h / 3 + side;
                row[x * 3] = static_cast<unsigned char>(x * 255 / (w - 1));
                row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / (h - 1));
                row[x * 3 + 2] = square ? 230 : 40;
            }
        }
        printf("%d ", slMovieAddFrame(movie, rgb.data()));
    }
    printf("%d\n", slMovieFinish(movie));
    return 0;
}
