// Movies: an MPEG-1 video elementary stream written frame by frame.
//
// Frames come in as 8-bit RGB with the bottom row first (the order OpenGL
// reads pixels), are turned upside down, converted to planar YUV 4:2:0 with
// fixed integer tables (Y, U and V of ITU-R BT.601 studio range, 16
// fractional bits) and handed to libavcodec's MPEG-1 encoder. Every packet
// the encoder gives back is appended to the file as it comes, so the file is
// the bare elementary stream: no container. The encoder may hold frames back
// (B-frames wait for the next reference frame); slMovieFinish drains them and
// ends the stream with the sequence end code 00 00 01 B7, so every frame added
// is in the file once the movie is finished.
//
// Encoder settings: 800 kbit/s, a group of pictures every 10 frames, at most
// one B-frame between references, qcompress and qblur 1, normalised adaptive
// quantisation, the frame rate given. MPEG-1 knows only a few frame rates
// (24, 25, 30, 50, 60 and their NTSC variants); another rate fails to open
// the encoder.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

struct slCamera;
struct slWorld;

// The encoder itself (libavcodec's), in a library of its own (render/encoder)
// that installs a maker of encoders: linked into a program (the viewer, the
// movie probe) it does so before main runs; the runner loads it as a module
// (liborvex_movie.so) the first time a simulation makes a movie, so that
// runs without movies do not load libavcodec and the codecs it pulls in.
class slMovieEncoder {
public:
    virtual ~slMovieEncoder() = default;
    // Hands the frame in yuv (the movie's Y, U and V planes) with the
    // presentation time pts to the encoder, or with yuv null drains the frames
    // it holds, and appends every packet it gives back to file. The bytes
    // written, slMovieEncoderRefused when the encoder took no frame (nothing
    // is written then), or slMovieWriteFailed.
    virtual long long encode(const unsigned char *yuv, long long pts, FILE *file) = 0;
};
constexpr long long slMovieWriteFailed = -1;
constexpr long long slMovieEncoderRefused = -2;

// A new encoder of MPEG-1 video (the settings above), or null after a level-0
// message.
using slMovieEncoderMaker = std::unique_ptr<slMovieEncoder> (*)(int width, int height, int framesPerSecond);
void slInstallMovieEncoder(slMovieEncoderMaker maker);
// The encoder library's entry function (render/encoder), which installs its
// maker; looked up by this name in the module.
extern "C" void slInstallMovieModule();
constexpr const char *kMovieModuleEntry = "slInstallMovieModule";
// Without an encoder linked in, the first movie made loads the encoder module
// from the first of these paths that exists. Without one (none exists or it
// fails to load: one warning says why) no movie can be made.
void slMovieLoadOnDemand(std::vector<std::string> modulePaths);

struct slMovie {
    slMovieEncoder *encoder;
    unsigned char *flipped;  // one frame of RGB, top row first
    unsigned char *yuv;      // width x height x 3 / 2: the Y plane, then U, then V
    FILE *file;
    int width, height;      // even: the requested size rounded down
    long long framesAdded;  // frames handed to the encoder (its pts)
    bool toldNoDrawing;     // the missing drawing has been reported
};

// The YUV lookup tables, 256 entries each with 16 fractional bits.
struct slYUVTables {
    int YR[256], YG[256], YB[256], UR[256], UG[256], VG[256], VB[256], UBVR[256];
};

// Fills the process-wide tables (once; later calls do nothing).
void slInitYUVLookupTable();
const slYUVTables &slYUVLookupTable();

// Planar YUV 4:2:0 of a width x height picture (both even) of 3-byte pixels
// (bgr 0: R, G, B; 1: B, G, R), first row first: the Y plane of width x
// height bytes, then U, then V of width x height / 4 each.
void slRGB2YUV420(int width, int height, const unsigned char *rgb, unsigned char *yuv, int bgr);

// A movie of width x height (rounded down to even) at framesPerSecond, written
// to path; null after a level-0 message when a parameter is not positive, the
// size is below 2 x 2, there is no encoder, it cannot be opened, or the file
// cannot be opened.
slMovie *slMovieCreate(const char *path, int width, int height, int framesPerSecond);

// Adds one frame of width x height RGB pixels, bottom row first. 0 when the
// encoder gave bytes that went to the file, -1 when it held the frame back (it
// is written later) or writing failed.
int slMovieAddFrame(slMovie *movie, const unsigned char *rgbPixels);

// Adds the camera's view of the world as a frame (render/drawing.h draws it):
// the movie's width x height pixels from the view's bottom-left corner (a
// view smaller than the movie, the camera having shrunk, leaves the rest
// black). As slMovieAddFrame; -1 without drawing, which is reported once per
// movie.
int slMovieAddGLFrame(slMovie *movie, slWorld *world, slCamera *camera);

// Drains the frames the encoder holds, ends the stream, closes the file and
// frees the movie. Null gives -1; 0 when everything reached the file, -1 when
// a write failed (the movie is freed all the same).
int slMovieFinish(slMovie *movie);
