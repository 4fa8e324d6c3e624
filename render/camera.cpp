#include "render/camera.h"

#include <cmath>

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

int slVectorForDrag(const slWorld *, const slCamera *camera, const slVector *objectLocation, int x, int y,
                    slVector *result) {
    constexpr double kFieldOfView = 40.0 * M_PI / 180.0;
    *result = *objectLocation;
    const slVector lookAt = camera->watchLocation ? *camera->watchLocation : camera->target;
    slVector eye;
    slVectorAdd(&lookAt, &camera->location, &eye);
    slVector forward;
    slVectorSub(&lookAt, &eye, &forward);
    const slVector up = {0, 1, 0};
    slVector side;
    slVectorCross(&forward, &up, &side);
    if (camera->width <= 0 || camera->height <= 0 || slVectorLength(&forward) == 0 ||
        slVectorLength(&side) == 0)
        return 0;
    slVectorNormalize(&forward);
    slVectorNormalize(&side);
    slVector trueUp;
    slVectorCross(&side, &forward, &trueUp);

    // The window point unprojected at depth 1 lies on the far plane.
    const double far = camera->zClip;
    const double deviceX = 2.0 * (x - camera->originX) / camera->width - 1.0;
    const double deviceY = 2.0 * ((camera->height - y) - camera->originY) / camera->height - 1.0;
    const double halfHeight = far * std::tan(kFieldOfView / 2);
    slVector farPoint = eye, step;
    slVectorMul(&side, deviceX * halfHeight * camera->aspect, &step);
    slVectorAdd(&farPoint, &step, &farPoint);
    slVectorMul(&trueUp, deviceY * halfHeight, &step);
    slVectorAdd(&farPoint, &step, &farPoint);
    slVectorMul(&forward, far, &step);
    slVectorAdd(&farPoint, &step, &farPoint);

    slVector normal = camera->location;
    slVectorNormalize(&normal);
    slVector offset;
    slVectorSub(&eye, objectLocation, &offset);
    const double eyeDistance = std::fabs(slVectorDot(&normal, &offset));
    slVectorSub(&farPoint, objectLocation, &offset);
    const double farDistance = std::fabs(slVectorDot(&normal, &offset));
    if (eyeDistance + farDistance == 0) return 0;
    slVector segment;
    slVectorSub(&farPoint, &eye, &segment);
    slVectorMul(&segment, eyeDistance / (eyeDistance + farDistance), &segment);
    slVectorAdd(&eye, &segment, result);
    return 0;
}
