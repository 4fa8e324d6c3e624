/*
 * Turns RGB frames into a video stream on disk, with the compression left to an encoder object
 * obtained through a maker function. Creating a movie checks the size, gets the encoder, allocates
 * two work buffers and opens the file. Each added frame then passes through those buffers, flipped
 * first and converted to YUV second, before the encoder writes it. Frames from a camera are
 * cropped or padded to the movie's size and take the same path. Finishing must come last, because
 * it drains the encoder and frees the movie.
 */
#include "render/movie.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "render/camera.h"
#include "render/drawing.h"
#include "render/image.h"
#include "util/error.h"
#include "util/library.h"
#include "util/memory.h"

namespace {

// The MPEG sequence end code that closes the stream.
constexpr unsigned char kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xb7};

// Written only inside the call_once below; read it through slYUVLookupTable, which makes sure the
// fill has completed.
slYUVTables gYUV;
std::once_flag gYUVOnce;

// The installed maker of encoders, or the module to load one from on first
// use.
slModuleInstalled<slMovieEncoderMaker> &encoderState() {
    // A function-local static is constructed on first use, so an encoder library that installs its
    // maker before main finds it ready whatever the order of static initialisation.
    static slModuleInstalled<slMovieEncoderMaker> state;
    return state;
}

slMovieEncoderMaker encoderMaker() {
    return encoderState().get(kMovieModuleEntry, "movie encoder", "encoder");
}

// Also serves a movie whose file never opened. A file that is already closed must be set to null
// first, or it would be closed twice.
void freeMovie(slMovie *movie) {
    delete movie->encoder;
    slFree(movie->flipped);
    slFree(movie->yuv);
    if (movie->file) fclose(movie->file);
    slFree(movie);
}

}  // namespace

void slInstallMovieEncoder(slMovieEncoderMaker maker) {
    encoderState().installed = maker;
}

void slMovieLoadOnDemand(std::vector<std::string> modulePaths) {
    encoderState().module.paths = std::move(modulePaths);
}

void slInitYUVLookupTable() {
    std::call_once(gYUVOnce, [] {
        // UBVR serves both blue in U and red in V, as both weigh 112. The other two weights of U
        // and of V also add up to 112, so equal R, G and B give 128 in both.
        for (int i = 0; i < 256; ++i) {
            gYUV.YR[i] = static_cast<int>(256 * 65.481 * i);
            gYUV.YG[i] = static_cast<int>(256 * 128.553 * i);
            gYUV.YB[i] = static_cast<int>(256 * 24.966 * i);
            gYUV.UR[i] = static_cast<int>(256 * 37.797 * i);
            gYUV.UG[i] = static_cast<int>(256 * 74.203 * i);
            gYUV.VG[i] = static_cast<int>(256 * 93.786 * i);
            gYUV.VB[i] = static_cast<int>(256 * 18.214 * i);
            gYUV.UBVR[i] = static_cast<int>(256 * 112 * i);
        }
    });
}

const slYUVTables &slYUVLookupTable() {
    slInitYUVLookupTable();
    return gYUV;
}

void slRGB2YUV420(int width, int height, const unsigned char *rgb, unsigned char *yuv, int bgr) {
    const slYUVTables &t = slYUVLookupTable();
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
    // Full-size U and V first; each 2 x 2 block is then averaged into the
    // quarter-size planes.
    std::vector<int> u(w * h), v(w * h);
    const int red = bgr ? 2 : 0, blue = bgr ? 0 : 2;
    for (size_t i = 0; i < w * h; ++i) {
        const unsigned char *p = rgb + i * 3;
        const int r = p[red], g = p[1], b = p[blue];
        // The added constant is 16 in fixed point (16 << 16), so black gives 16 and full white
        // 234. For U and V it is 128 << 16, which keeps the sums positive: they run from 16 to 239
        // and fit a byte.
        yuv[i] = static_cast<unsigned char>((t.YR[r] + t.YG[g] + t.YB[b] + 0x100000) >> 16);
        u[i] = (t.UBVR[b] - t.UR[r] - t.UG[g] + 0x800000) >> 16;
        v[i] = (t.UBVR[r] - t.VG[g] - t.VB[b] + 0x800000) >> 16;
    }
    unsigned char *uPlane = yuv + w * h, *vPlane = uPlane + w * h / 4;
    for (size_t k = 0; k < h / 2; ++k) {
        for (size_t j = 0; j < w / 2; ++j) {
            // a is the block's first pixel and c the one a row below. With w = 4, k = 1 and j = 1,
            // pixels 10, 11, 14 and 15 are averaged into entry 3.
            const size_t a = 2 * k * w + 2 * j, c = a + w;
            const size_t out = k * (w / 2) + j;
            uPlane[out] = static_cast<unsigned char>((u[a] + u[a + 1] + u[c] + u[c + 1]) >> 2);
            vPlane[out] = static_cast<unsigned char>((v[a] + v[a + 1] + v[c] + v[c + 1]) >> 2);
        }
    }
}

slMovie *slMovieCreate(const char *path, int width, int height, int framesPerSecond) {
    if (width <= 0 || height <= 0 || framesPerSecond <= 0) {
        slMessage(MSG_ALWAYS, "invalid parameters for new movie\n");
        return nullptr;
    }
    // Clearing the lowest bit turns 641 into 640, but also 1 into 0, hence the second size check.
    width &= ~1;
    height &= ~1;
    if (width < 2 || height < 2 || static_cast<long long>(width) * height > slMaxImagePixels) {
        slMessage(MSG_ALWAYS, "invalid parameters for new movie\n");
        return nullptr;
    }
    slInitYUVLookupTable();
    // Asked for only after the size checks, so a bad request does not load the module.
    slMovieEncoderMaker maker = encoderMaker();
    if (!maker) {
        slMessage(MSG_ALWAYS, "cannot locate video encoding codec\n");
        return nullptr;
    }
    std::unique_ptr<slMovieEncoder> encoder = maker(width, height, framesPerSecond);
    if (!encoder) return nullptr;

    auto *movie = static_cast<slMovie *>(slMalloc(sizeof(slMovie)));
    movie->encoder = encoder.release();
    movie->width = width;
    movie->height = height;
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    movie->flipped = static_cast<unsigned char *>(slMalloc(pixels * 3));
    movie->yuv = static_cast<unsigned char *>(slMalloc(pixels * 3 / 2));

    // Opened last, since "wb" empties an existing file: a failure to get an encoder leaves that
    // file as it was.
    movie->file = fopen(path, "wb");
    if (!movie->file) {
        slMessage(MSG_ALWAYS, "Could not open file \"%s\" for writing: %s\n", path, strerror(errno));
        freeMovie(movie);
        return nullptr;
    }
    return movie;
}

int slMovieAddFrame(slMovie *movie, const unsigned char *rgbPixels) {
    if (!movie || !rgbPixels) return -1;
    slReversePixelBuffer(rgbPixels, movie->flipped, movie->width * 3, movie->height);
    slRGB2YUV420(movie->width, movie->height, movie->flipped, movie->yuv, 0);
    // The count before the increment is the presentation time, so frames run 0, 1, 2. A refused
    // frame leaves the count alone and the next one reuses its time; a held-back frame (0 bytes)
    // or a failed write still counts.
    const long long written = movie->encoder->encode(movie->yuv, movie->framesAdded, movie->file);
    if (written == slMovieEncoderRefused) return -1;
    movie->framesAdded++;
    return written > 0 ? 0 : -1;
}

int slMovieAddGLFrame(slMovie *movie, slWorld *world, slCamera *camera) {
    if (!movie || !camera || camera->width <= 0 || camera->height <= 0) return -1;
    const size_t viewWidth = static_cast<size_t>(camera->width),
                 viewHeight = static_cast<size_t>(camera->height);
    std::vector<unsigned char> view(viewWidth * viewHeight * 3);
    if (slRenderWorldToPixels(world, camera, view.data()) != 0) {
        if (!movie->toldNoDrawing)
            slMessage(MSG_ALWAYS, "cannot add a movie frame: no drawing is available (ORVEX_GL)\n");
        movie->toldNoDrawing = true;
        return -1;
    }
    const size_t width = static_cast<size_t>(movie->width), height = static_cast<size_t>(movie->height);
    std::vector<unsigned char> frame(width * height * 3);
    // Rows are copied one by one because the widths can differ: a 641-pixel view in a 640-pixel
    // movie copies 1920 bytes a row while the source advances 1923.
    const size_t rowBytes = std::min(width, viewWidth) * 3;
    for (size_t row = 0; row < std::min(height, viewHeight); ++row)
        memcpy(frame.data() + row * width * 3, view.data() + row * viewWidth * 3, rowBytes);
    return slMovieAddFrame(movie, frame.data());
}

// A failed step is only noted and the rest still run, so the movie is freed in every case. The
// drain must precede the end code, and fclose is checked because buffered bytes may reach the disk
// only then.
int slMovieFinish(slMovie *movie) {
    if (!movie) return -1;
    bool failed = false;
    // A null frame starts the drain: the held-back frames come out now.
    if (movie->encoder->encode(nullptr, movie->framesAdded, movie->file) == slMovieWriteFailed) failed = true;
    if (fwrite(kSequenceEnd, 1, sizeof kSequenceEnd, movie->file) != sizeof kSequenceEnd) failed = true;
    if (fclose(movie->file) != 0) failed = true;
    movie->file = nullptr;
    freeMovie(movie);
    return failed ? -1 : 0;
}
