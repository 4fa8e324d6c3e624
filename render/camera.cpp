#include "render/camera.h"

#include "util/handle.h"
#include "util/memory.h"

slCamera *slNewCamera(int width, int height, int faceMode) {
    slCamera *camera = static_cast<slCamera *>(slMalloc(sizeof(slCamera)));
    camera->lightDiffuse = {0.6, 0.9, 0.9};
    camera->lightAmbient = {0.6, 0.6, 0.6};
    camera->zClip = 200;
    camera->textScale = 1.0;
    camera->faceMode = static_cast<unsigned char>(faceMode);
    camera->drawText = 1;
    camera->blurFactor = 0.1;
    camera->location = {0, 10, 100};
    camera->rx = 0.001;
    camera->ry = 0.001;
    camera->width = width;
    camera->height = height;
    camera->aspect = height ? static_cast<double>(width) / height : 1.0;
    return camera;
}

void slFreeCamera(slCamera *camera) {
    slHandleForget(camera);
    slFree(camera);
}
