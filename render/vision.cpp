// Vision perspectives (see vision.h); their drawing is in render/drawing.cpp.
#include "render/vision.h"

#include "render/camera.h"
#include "util/handle.h"

slVision *slNewVision(int width, int height) {
    if (width < 1 || height < 1 || width > slMaxVisionSide || height > slMaxVisionSide) return nullptr;
    auto *vision = new slVision;
    vision->camera = slNewCamera(width, height, slCameraFacePolygons);
    // An agent's eyes see the world, not the time of day in their corner.
    vision->camera->drawText = 0;
    vision->camera->target = {1, 0, 0};
    vision->camera->location = {0, 0, 0};
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    vision->red.assign(size, 0);
    vision->green.assign(size, 0);
    vision->blue.assign(size, 0);
    return vision;
}

void slFreeVision(slVision *vision) {
    if (!vision) return;
    slHandleForget(vision);
    slFreeCamera(vision->camera);
    delete vision;
}

void slPositionVision(slVision *vision, const slVector *position, const slVector *target) {
    vision->camera->target = *target;
    slVectorSub(position, target, &vision->camera->location);
}
