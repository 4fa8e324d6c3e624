// The drawing library's renderer and its offscreen context (Mesa's OSMesa:
// a software OpenGL context drawing into memory), installed by the library's
// entry function: called by the runner after loading the library as a
// module, or before main runs in a program that links it (install.cpp).
#include <GL/osmesa.h>

#include <algorithm>
#include <vector>

#include "render/drawing.h"
#include "render/gl/glInternal.h"
#include "util/error.h"

namespace {

// Owns both the OSMesa context and the memory it draws into. The destructor body runs before the
// members go, so the context is destroyed while its buffer still exists.
class OSMesaDrawingContext : public slDrawingContext {
public:
    explicit OSMesaDrawingContext(OSMesaContext context) : context_(context) {}
    ~OSMesaDrawingContext() override { OSMesaDestroyContext(context_); }

    // The buffer grows but does not shrink, each side by itself: a request for 640 x 480 and then
    // 320 x 600 leaves 640 x 600, or 1,536,000 bytes.
    bool makeCurrent(int width, int height) override {
        const bool grow = width > width_ || height > height_;
        if (grow) {
            width_ = std::max(width, width_);
            height_ = std::max(height, height_);
            buffer_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0);
        }
        // After growth the context must be bound again even if it is current, because assign may
        // have moved the buffer and the context would still draw to the old address.
        if (!grow && OSMesaGetCurrentContext() == context_) return true;
        if (!OSMesaMakeCurrent(context_, buffer_.data(), GL_UNSIGNED_BYTE, width_, height_)) {
            slMessage(MSG_ALWAYS, "warning: could not draw into the OSMesa context (%d x %d)\n", width_,
                      height_);
            return false;
        }
        return true;
    }

    const char *name() const override { return "osmesa"; }

private:
    OSMesaContext context_;
    std::vector<unsigned char> buffer_;
    int width_ = 0, height_ = 0;
};

class GLRenderer : public slRenderer {
public:
    // The argument is ignored. A null result tells the caller that there is no context to draw
    // with.
    std::unique_ptr<slDrawingContext> newContext(const char *) override {
        // RGBA colour, 24 bits of depth, 8 of stencil (the shadows need it).
        OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 0, nullptr);
        if (!context) {
            slMessage(MSG_ALWAYS,
                      "warning: could not create an OSMesa drawing context; nothing will be drawn\n");
            return nullptr;
        }
        return std::make_unique<OSMesaDrawingContext>(context);
    }

    void renderWorld(slWorld *world, slCamera *camera, int recompile, int renderMode, int crosshair,
                     int scissor) override {
        slDrawWorld(world, camera, recompile, renderMode, crosshair, scissor);
        // Waits until the drawing is complete, so that the frame in memory can be read afterwards.
        glFinish();
    }

    void readPixels(int x, int y, int width, int height, int channel, unsigned char *out) override {
        static const GLenum formats[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_RGB};
        // Packs rows without padding. Under OpenGL's default alignment of 4, a row of 5 RGB pixels
        // would take 16 bytes instead of 15 and run past a tightly sized buffer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Channels 0, 1 and 2 pick red, green and blue; 3 and above give interleaved RGB, and
        // negative values count as red.
        glReadPixels(x, y, width, height, formats[std::clamp(channel, 0, 3)], GL_UNSIGNED_BYTE, out);
    }

    int select(slWorld *world, slCamera *camera, int x, int y) override {
        return slGLSelect(world, camera, x, y);
    }

    void detectLightExposure(slWorld *world, slCamera *camera, int size,
                             const unsigned char *pixels) override {
        slGLDetectLightExposure(world, camera, size, pixels);
    }

    void drawWorldToBuffer(slWorld *world, slCamera *camera, unsigned char *red, unsigned char *green,
                           unsigned char *blue) override {
        slGLDrawWorldToBuffer(world, camera, red, green, blue);
    }

    void releaseCamera(slCamera *camera) override {
        if (camera->stationaryList) glDeleteLists(camera->stationaryList, 1);
        // Zero means no list, so a second release does nothing.
        camera->stationaryList = 0;
    }

    void releaseWorld(slWorld *world) override { slReleaseWorldTextures(world); }
};

// Skips the deletion when no OSMesa context is current, since GL calls need one to act on.
void releaseList(int list) {
    if (list > 0 && OSMesaGetCurrentContext()) glDeleteLists(static_cast<GLuint>(list), 1);
}

}  // namespace

extern "C" void slInstallDrawingModule() {
    // Being local and static, the renderer is built on the first call, even one made before main,
    // and its address stays valid for the installed pointer.
    static GLRenderer renderer;
    slInstallRenderer(&renderer);
    gShapeDrawListRelease = releaseList;
}
