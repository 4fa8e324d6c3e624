// Drawing the world without knowing OpenGL: the entry points through which
// the function tables, the engine and the media code ask for pictures, and
// the two interfaces behind them.
//
// The drawing library (render/gl, the only code that talks to OpenGL)
// installs an slRenderer. Linked into a program (the static library
// `orvex_gl`: the viewer, the drawing tests) it does so before main runs; the
// runner instead loads it as a module (liborvex_gl.so, which carries Mesa and
// everything Mesa pulls in) the first time a simulation asks to draw, so that
// simulations that never draw do not pay for loading it. The renderer draws into an
// slDrawingContext: a window's context that a front end hands over with
// slUseDrawingContext, or, the first time a simulation asks to draw without
// one, the context the environment variable ORVEX_GL names: "osmesa" (the
// default, an offscreen Mesa context in memory) or "none" (no drawing at
// all). Without a renderer or a context every entry point below does what a
// runner without drawing does: pictures stay as they were (zero bytes for new
// buffers), light exposure counts stay 0, picking finds nothing (-1), and the
// functions that report a status answer -1.
//
// Every frame is read back bottom row first, as OpenGL gives rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct slWorld;
struct slCamera;

// A place OpenGL draws into. makeCurrent makes the context current on the
// calling thread with a drawable of at least width x height pixels (growing
// it when needed; display lists and textures survive a growth); false when
// that is impossible.
class slDrawingContext {
public:
    virtual ~slDrawingContext() = default;
    virtual bool makeCurrent(int width, int height) = 0;
    virtual const char *name() const = 0;
};

// What the drawing library implements (render/gl).
class slRenderer {
public:
    virtual ~slRenderer() = default;
    // A new context of the named kind ("osmesa"), or null with a message.
    virtual std::unique_ptr<slDrawingContext> newContext(const char *kind) = 0;
    // The frame of the camera (slRenderWorld below), into the current
    // context.
    virtual void renderWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair,
                             int scissor) = 0;
    // width x height bytes of one channel (0 red, 1 green, 2 blue) or, with
    // channel 3, width x height x 3 RGB bytes, read at (x, y).
    virtual void readPixels(int x, int y, int width, int height, int channel, unsigned char *out) = 0;
    virtual int select(slWorld *world, slCamera *camera, int x, int y) = 0;
    virtual void detectLightExposure(slWorld *world, slCamera *camera, int size,
                                     const unsigned char *pixels) = 0;
    // The camera's frame read back into three width x height channel buffers.
    virtual void drawWorldToBuffer(slWorld *world, slCamera *camera, unsigned char *red, unsigned char *green,
                                   unsigned char *blue) = 0;
    // The drawing state kept for a camera (its compiled stationary list) or a
    // world (its uploaded textures) is let go.
    virtual void releaseCamera(slCamera *camera) = 0;
    virtual void releaseWorld(slWorld *world) = 0;
};

// Installed once by the drawing library; the renderer lives as long as the
// process.
void slInstallRenderer(slRenderer *renderer);
// The entry function of the drawing library (defined in render/gl): it
// installs the library's renderer. Looked up by this name in the module.
extern "C" void slInstallDrawingModule();
constexpr const char *kDrawingModuleEntry = "slInstallDrawingModule";
// Without a renderer linked in, the first request to draw loads the drawing
// module from the first of these paths that exists and lets it install its
// renderer. When none exists or it fails to load, one warning says why and
// drawing is off as with ORVEX_GL=none. ORVEX_GL=none loads nothing.
void slDrawingLoadOnDemand(std::vector<std::string> modulePaths);
// A front end's own context replaces whatever context there was.
void slUseDrawingContext(std::unique_ptr<slDrawingContext> context);

// The renderer with its context current and at least width x height pixels
// of drawable, making the context on first use; null when there is no
// drawing (no renderer linked, ORVEX_GL=none, the context could not be made).
slRenderer *slDrawingBegin(int width, int height);
// Whether drawing is possible at all (makes the context on first use).
bool slDrawingAvailable();
// The kind of context drawing goes to ("osmesa", a front end's name), or
// "none".
const char *slDrawingContextName();

// Renderer modes of slRenderWorld (OpenGL's GL_RENDER and GL_SELECT).
constexpr int slRenderModeRender = 0x1C00;
constexpr int slRenderModeSelect = 0x1C02;

// Light exposure when the world detects it, the camera's frame, then every
// vision of the world (what a front end does for each frame it shows).
void slRenderWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair,
                   int scissor);

// Draws the camera's frame and reads its width x height RGB pixels (3 bytes
// each, bottom row first) into rgb. 0, or -1 without drawing (rgb is then
// left as it was). This is what snapshots and movie frames read.
int slRenderWorldToPixels(slWorld *world, slCamera *camera, unsigned char *rgb);

// The index of the world object nearest to the eye under window position
// (x, y) (y counted from the top), or -1.
int slGlSelect(slWorld *world, slCamera *camera, int x, int y);

// Counts, for each link and stationary object, the pixels in which it is the
// nearest surface seen from the world's lightExposureSource in a size x size
// picture (pixels: that picture already rendered, or null to render it).
void slDetectLightExposure(slWorld *world, slCamera *camera, int size, const unsigned char *pixels);

// What a runner without a window draws after an iteration: light exposure
// when the world detects it, and every vision of the world. Nothing is
// drawn (and no context made) for a world that has neither.
void slRenderOffscreen(slWorld *world, slCamera *camera);

// Called by slFreeCamera and slFreeWorld: their drawing state goes with them.
void slDrawingReleaseCamera(slCamera *camera);
void slDrawingReleaseWorld(slWorld *world);
