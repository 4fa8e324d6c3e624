// The entry points of drawing and the choice of context (see drawing.h).
#include "render/drawing.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "render/camera.h"
#include "render/vision.h"
#include "sim/world.h"
#include "util/error.h"
#include "util/library.h"

namespace {

slRenderer *gRenderer = nullptr;

// The context, and whether making one was tried: a failed attempt is not
// repeated for every frame. modulePaths: where the drawing library may be
// loaded from when no renderer is linked in.
struct ContextState {
    std::unique_ptr<slDrawingContext> context;
    bool tried = false;
    std::vector<std::string> modulePaths;
};

ContextState &contextState() {
    static ContextState state;
    return state;
}

void releaseWorldDrawing(slWorld *world) {
    slDrawingReleaseWorld(world);
}

// The drawing module's renderer, or false (after one warning) without it.
bool loadDrawingModule(const std::vector<std::string> &paths) {
    if (!slLoadModule(paths, kDrawingModuleEntry, "drawing")) return false;
    if (!gRenderer) slMessage(MSG_ALWAYS, "warning: the drawing module installed no renderer\n");
    return gRenderer != nullptr;
}

// The context the environment asks for, made once.
slDrawingContext *currentContext() {
    ContextState &state = contextState();
    if (state.context || state.tried) return state.context.get();
    if (!gRenderer && state.modulePaths.empty()) return nullptr;
    state.tried = true;
    const char *setting = std::getenv("ORVEX_GL");
    std::string kind = setting && *setting ? setting : "osmesa";
    if (kind == "none") {
        slMessage(MSG_LOADING, "drawing is off (ORVEX_GL=none)\n");
        return nullptr;
    }
    if (kind != "osmesa") {
        slMessage(MSG_ALWAYS,
                  "warning: unknown drawing context \"%s\" in ORVEX_GL (osmesa or none); drawing is off\n",
                  kind.c_str());
        return nullptr;
    }
    if (!gRenderer && !loadDrawingModule(state.modulePaths)) return nullptr;
    state.context = gRenderer->newContext(kind.c_str());
    if (state.context)
        slMessage(MSG_LOADING, "drawing into an offscreen %s context\n", state.context->name());
    return state.context.get();
}

}  // namespace

void slInstallRenderer(slRenderer *renderer) {
    gRenderer = renderer;
    gWorldDrawingRelease = releaseWorldDrawing;
}

void slDrawingLoadOnDemand(std::vector<std::string> modulePaths) {
    contextState().modulePaths = std::move(modulePaths);
}

void slUseDrawingContext(std::unique_ptr<slDrawingContext> context) {
    ContextState &state = contextState();
    state.context = std::move(context);
    state.tried = true;
}

slRenderer *slDrawingBegin(int width, int height) {
    slDrawingContext *context = currentContext();
    if (!context || width <= 0 || height <= 0) return nullptr;
    if (!context->makeCurrent(width, height)) return nullptr;
    return gRenderer;
}

bool slDrawingAvailable() {
    return currentContext() != nullptr;
}

const char *slDrawingContextName() {
    slDrawingContext *context = currentContext();
    return context ? context->name() : "none";
}

namespace {

// The drawable a camera's frame needs: its viewport from the origin of the
// frame buffer.
slRenderer *beginFor(const slCamera *camera) {
    return slDrawingBegin(camera->originX + camera->width, camera->originY + camera->height);
}

// The largest drawable the visions and the light exposure pass of a world
// need, so that the context grows once per frame rather than per pass.
void drawableFor(const slWorld *world, int lightSize, int *width, int *height) {
    for (const slVision *vision : world->visions) {
        *width = std::max(*width, vision->camera->originX + vision->camera->width);
        *height = std::max(*height, vision->camera->originY + vision->camera->height);
    }
    if (world->detectLightExposure) {
        *width = std::max(*width, lightSize);
        *height = std::max(*height, lightSize);
    }
}

constexpr int kLightExposureSize = 200;

}  // namespace

void slRenderWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair,
                   int scissor) {
    if (!world || !camera) return;
    int width = camera->originX + camera->width, height = camera->originY + camera->height;
    drawableFor(world, kLightExposureSize, &width, &height);
    slRenderer *renderer = slDrawingBegin(width, height);
    if (!renderer) return;
    if (world->detectLightExposure) renderer->detectLightExposure(world, camera, kLightExposureSize, nullptr);
    renderer->renderWorld(world, camera, recompile, renderMode, crosshair, scissor);
    for (slVision *vision : world->visions) slRenderVision(world, vision);
}

int slRenderWorldToPixels(slWorld *world, slCamera *camera, unsigned char *rgb) {
    if (!world || !camera) return -1;
    slRenderer *renderer = beginFor(camera);
    if (!renderer) return -1;
    renderer->renderWorld(world, camera, 0, slRenderModeRender, 0, 0);
    renderer->readPixels(camera->originX, camera->originY, camera->width, camera->height, 3, rgb);
    return 0;
}

int slGlSelect(slWorld *world, slCamera *camera, int x, int y) {
    if (!world || !camera) return -1;
    slRenderer *renderer = beginFor(camera);
    return renderer ? renderer->select(world, camera, x, y) : -1;
}

void slDetectLightExposure(slWorld *world, slCamera *camera, int size, const unsigned char *pixels) {
    if (!world || size <= 0) return;
    slRenderer *renderer =
        slDrawingBegin(size + (camera ? camera->originX : 0), size + (camera ? camera->originY : 0));
    if (renderer) renderer->detectLightExposure(world, camera, size, pixels);
}

void slRenderOffscreen(slWorld *world, slCamera *camera) {
    if (!world || (!world->detectLightExposure && world->visions.empty())) return;
    int width = 1, height = 1;
    drawableFor(world, kLightExposureSize, &width, &height);
    slRenderer *renderer = slDrawingBegin(width, height);
    if (!renderer) return;
    if (world->detectLightExposure) renderer->detectLightExposure(world, camera, kLightExposureSize, nullptr);
    for (slVision *vision : world->visions) slRenderVision(world, vision);
}

int slRenderVision(slWorld *world, slVision *vision) {
    if (!world || !vision) return -1;
    slRenderer *renderer = beginFor(vision->camera);
    if (!renderer) return -1;
    // The stationary objects are compiled again for every picture: objects
    // added, removed or recoloured since the last one mark only the main
    // camera, and an agent must not see what is no longer there.
    vision->camera->recompile = 1;
    renderer->drawWorldToBuffer(world, vision->camera, vision->red.data(), vision->green.data(),
                                vision->blue.data());
    return 0;
}

void slDrawingReleaseCamera(slCamera *camera) {
    if (gRenderer && contextState().context) gRenderer->releaseCamera(camera);
}

void slDrawingReleaseWorld(slWorld *world) {
    if (gRenderer && contextState().context) gRenderer->releaseWorld(world);
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa keeps a few blocks of its own until the process ends; they are not
// ours to free, so the leak checker of sanitized builds is told to pass them.
// Defined here, in every program drawing may happen in, since the sanitizer
// reads it when the program starts, before the drawing module is loaded.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
// The run's standard error is the simulation's output: no tally of them.
extern "C" const char *__lsan_default_options();
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
#endif
