// Light exposure (every link and stationary object drawn in a colour of its
// own from the light source, the pixels of each colour counted) and the
// vision buffers (a perspective's frame read back channel by channel).
#include <vector>

#include "render/gl/glInternal.h"
#include "sim/multibody.h"
#include "util/list.h"

namespace {

// Packs the id into the colour, red holding the high byte: id 258 (0x000102) is drawn as (0, 1,
// 2), and the counting loop turns it back into 0 << 16 | 1 << 8 | 2 = 258. The result is exact
// only while lighting, blending, fog and textures are off, as the caller arranges.
void drawForExposure(slWorld *world, slShape *shape, const slPosition &position, int id) {
    glColor3ub(static_cast<GLubyte>((id >> 16) & 0xFF), static_cast<GLubyte>((id >> 8) & 0xFF),
               static_cast<GLubyte>(id & 0xFF));
    glPushMatrix();
    slGLMultiplyPosition(position);
    slRenderShape(world, shape, GL_POLYGON, 0, 1, DM_NO_STENCIL | DM_NO_REFLECT | DM_NO_TEXTURE);
    glPopMatrix();
}

}  // namespace

// Writes its result into the lightExposure of each link and stationary object. Pixels passed in
// given take the place of the frame read back, though the scene is still drawn; they must hold
// size x size RGB triplets coloured by the same numbering.
void slGLDetectLightExposure(slWorld *world, slCamera *camera, int size, const unsigned char *given) {
    if (!world->initialized) slInitWorld(world);
    if (world->objects.empty()) return;
    // The counter of each colour; colour 0xFFFFFF is the background. Every
    // link has a colour of its own, so a multibody's links are counted
    // separately.
    std::vector<int *> counters;
    const int originX = camera ? camera->originX : 0, originY = camera ? camera->originY : 0;
    // With the source at or below height 0, the counters are still reset, but nothing is drawn or
    // counted, so all of them end at 0.
    const bool lit = world->lightExposureSource.y > 0;

    // Saves the enable flags, viewport, clear colour and matrix mode changed below. Matrix
    // contents are not part of this, so the modelview matrix has its own push and pop.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_FOG);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glViewport(originX, originY, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    slPerspective(90, 1, 1, 1000);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // The x axis serves as the up direction, because a source straight above the origin looks
    // along y.
    slLookAt(world->lightExposureSource, {0, 0, 0}, {1, 0, 0});
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Only multibodies and stationary objects are drawn, so other objects neither get a count nor
    // hide anything from the light.
    for (slWorldObject *object : world->objects) {
        if (!object || !object->data) continue;
        if (object->type == WO_MULTIBODY) {
            auto *multibody = static_cast<slMultibody *>(object->data);
            for (slList *cell = multibody->links; cell; cell = cell->next) {
                auto *link = static_cast<slLink *>(cell->data);
                if (!link) continue;
                link->lightExposure = 0;
                // The counter is added even when the link has no shape. The colour is the index of
                // the counter just pushed, so the push has to come before the drawing.
                counters.push_back(&link->lightExposure);
                if (lit && link->shape)
                    drawForExposure(world, link->shape, link->position,
                                    static_cast<int>(counters.size()) - 1);
            }
        } else if (object->type == WO_STATIONARY) {
            auto *stationary = static_cast<slStationary *>(object->data);
            stationary->lightExposure = 0;
            counters.push_back(&stationary->lightExposure);
            if (lit && stationary->shape)
                drawForExposure(world, stationary->shape, stationary->position,
                                static_cast<int>(counters.size()) - 1);
        }
    }
    glPopMatrix();

    std::vector<unsigned char> read;
    const unsigned char *pixels = given;
    if (!pixels) {
        read.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 3);
        glReadPixels(originX, originY, size, size, GL_RGB, GL_UNSIGNED_BYTE, read.data());
        pixels = read.data();
    }
    glPopAttrib();
    if (!lit) return;
    const size_t count = static_cast<size_t>(size) * static_cast<size_t>(size);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *p = pixels + i * 3;
        const size_t index = static_cast<size_t>(p[0]) << 16 | static_cast<size_t>(p[1]) << 8 | p[2];
        // Colours without a counter are ignored: with three counters, (0, 0, 2) adds to the third
        // and (0, 0, 3) to none.
        if (index == 0xFFFFFF || index >= counters.size()) continue;
        ++*counters[index];
    }
}

// Each of the three buffers must have room for width x height bytes of the camera's view; the
// camera must not be null.
void slGLDrawWorldToBuffer(slWorld *world, slCamera *camera, unsigned char *red, unsigned char *green,
                           unsigned char *blue) {
    slDrawWorldPlain(world, camera);
    const size_t count = static_cast<size_t>(camera->width) * static_cast<size_t>(camera->height);
    std::vector<unsigned char> rgb(count * 3);
    glReadPixels(camera->originX, camera->originY, camera->width, camera->height, GL_RGB, GL_UNSIGNED_BYTE,
                 rgb.data());
    for (size_t i = 0; i < count; ++i) {
        red[i] = rgb[i * 3];
        green[i] = rgb[i * 3 + 1];
        blue[i] = rgb[i * 3 + 2];
    }
}
