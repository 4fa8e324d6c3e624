// The camera record, its orbit update, overlay texts, billboards and the
// shadow catcher (see camera.h).
#include "render/camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/drawing.h"
#include "sim/multibody.h"
#include "sim/shape.h"
#include "util/error.h"
#include "util/handle.h"
#include "util/memory.h"
#include "util/text.h"

// Value-initialisation zeroes every field first, so only the values that differ from zero are set
// below. The eye offset given here holds until the first slUpdateCamera, which derives it anew
// from rx, ry and zoom.
slCamera *slNewCamera(int width, int height, int faceMode) {
    auto *camera = new slCamera{};
    camera->lightDiffuse = {0.6, 0.9, 0.9};
    camera->lightAmbient = {0.6, 0.6, 0.6};
    camera->billboards.reserve(8);
    camera->zClip = 200;
    // Sized once to all slots, so slSetCameraText can index directly after its range check.
    camera->texts.resize(slCameraTextSlots);
    camera->textScale = 1.0;
    camera->faceMode = static_cast<unsigned char>(faceMode);
    camera->drawText = 1;
    camera->blurFactor = 0.1;
    camera->location = {0, 10, 100};
    slMatrixIdentity(&camera->rotation);
    camera->rx = 0.001;
    camera->ry = 0.001;
    camera->width = width;
    camera->height = height;
    // A height of 0 gives 1.0 instead of a division by zero; 640 x 480 gives 1.333.
    camera->aspect = height ? static_cast<double>(width) / height : 1.0;
    return camera;
}

// Null is accepted. The drawing and the handle are dropped while the camera's memory is still
// valid. The texts are raw owned strings that the vector's destructor would not release, so they
// are freed one by one before the delete.
void slFreeCamera(slCamera *camera) {
    if (!camera) return;
    slDrawingReleaseCamera(camera);
    slHandleForget(camera);
    for (slCameraText &text : camera->texts) slFree(text.text);
    delete camera;
}

namespace {

// An angle in [0, 2 pi); NaN becomes 0.
double reduceAngle(double angle) {
    constexpr double kTurn = 2 * std::numbers::pi;
    if (std::isnan(angle)) return 0;
    // fmod keeps the sign of its argument, so a negative remainder is moved up by one turn: -0.5
    // becomes about 5.783.
    angle = std::fmod(angle, kTurn);
    if (angle < 0) angle += kTurn;
    return angle;
}

}  // namespace

// The location is the rotated z axis scaled by zoom, so the rotation has to be built first. With
// rx and ry both 0 the eye stands at (0, 0, zoom). A location stored by hand is overwritten here.
void slUpdateCamera(slCamera *camera) {
    camera->rx = reduceAngle(camera->rx);
    camera->ry = reduceAngle(camera->ry);
    const slVector yAxis = {0, 1, 0}, xAxis = {1, 0, 0}, back = {0, 0, 1};
    slMatrix aboutY, aboutX;
    slRotationMatrix(&yAxis, camera->ry, &aboutY);
    slRotationMatrix(&xAxis, camera->rx, &aboutX);
    slMatrixMulMatrix(&aboutY, &aboutX, &camera->rotation);
    slVector direction;
    slVectorXform(&camera->rotation, &back, &direction);
    slVectorMul(&direction, camera->zoom, &camera->location);
}

void slCameraWatch(slCamera *camera, uint32_t linkHandle) {
    camera->watchedLink = linkHandle;
}

// The pointer leads into the link itself and is valid only as long as the link is. slCameraLookAt
// copies the vector, which suits callers that keep it.
const slVector *slCameraWatchLocation(const slCamera *camera) {
    slLink *link = slHandleGet<slLink>(camera->watchedLink, SK_LINK);
    return link ? &link->position.location : nullptr;
}

slVector slCameraLookAt(const slCamera *camera) {
    const slVector *watched = slCameraWatchLocation(camera);
    return watched ? *watched : camera->target;
}

void slSetCameraText(slCamera *camera, int slot, const char *text, double x, double y,
                     const slVector *color) {
    if (slot < 0 || slot >= slCameraTextSlots) {
        slMessage(MSG_ALWAYS, "out of bounds text position %d in slSetCameraText\n", slot);
        return;
    }
    // The count only grows: slot 5 on a new camera makes it 6, and clearing that slot with a null
    // text leaves it at 6.
    camera->textCount = std::max(camera->textCount, slot + 1);
    slCameraText &entry = camera->texts[static_cast<size_t>(slot)];
    // The slot owns its string, so the old one is released before the new copy replaces it. A null
    // text leaves the slot empty.
    slFree(entry.text);
    entry.text = text ? slStrdup(text) : nullptr;
    entry.x = static_cast<float>(x);
    entry.y = static_cast<float>(y);
    entry.color = color ? *color : slVector{0, 0, 0};
}

void slAddBillboard(slCamera *camera, const slVector *color, const slVector *position, int bitmap,
                    double size, double rotation, double alpha, int selected, double z, int flag) {
    // Room is doubled when full, from 8 to 16 to 32, so adding many billboards in a frame seldom
    // reallocates.
    if (camera->billboards.size() == camera->billboards.capacity())
        camera->billboards.reserve(std::max<size_t>(8, 2 * camera->billboards.capacity()));
    camera->billboards.push_back({*color, *position, bitmap, static_cast<unsigned char>(selected),
                                  static_cast<unsigned char>(flag), static_cast<float>(size),
                                  static_cast<float>(rotation), static_cast<float>(alpha), z});
}

// The sort is stable, so billboards of equal z keep the order in which they were added.
void slSortBillboards(slCamera *camera) {
    std::stable_sort(camera->billboards.begin(), camera->billboards.end(),
                     [](const slBillboard &a, const slBillboard &b) { return a.z < b.z; });
}

void slSetShadowCatcher(slCamera *camera, slShape *shape, const slVector *up, const slPosition *position) {
    slFace *best = nullptr;
    // Starting at 0 with a strict comparison leaves out faces that are upright or look down. Of
    // equally good faces the first one wins.
    double bestDot = 0;
    for (slFeature *feature : shape->features) {
        if (feature->type != FT_FACE) continue;
        double dot = slVectorDot(&feature->face()->plane.normal, up);
        if (dot > bestDot) {
            bestDot = dot;
            best = feature->face();
        }
    }
    if (!best) {
        camera->drawShadow = 0;
        return;
    }
    camera->shadowPlane.normal = best->plane.normal;
    // Only the position's location is applied; the normal is taken over as the shape stores it,
    // and `up` is compared with it in that same frame.
    slVectorAdd(&best->plane.vertex, &position->location, &camera->shadowPlane.vertex);
    camera->recompile = 1;
    best->flags |= FF_SHADOW_CATCHER | FF_REFLECTIVE;
}

// A hundred units of mouse movement turn the camera by one radian. For an angle strictly between a
// quarter and three quarters of a turn, the vertical movement is reversed.
void slRotateCameraWithMouseMovement(slCamera *camera, double dx, double dy, double angle) {
    if (angle > std::numbers::pi / 2 && angle < 3 * std::numbers::pi / 2) dy = -dy;
    camera->ry -= 0.01 * dx;
    camera->rx -= 0.01 * dy;
    slUpdateCamera(camera);
}

void slZoomCameraWithMouseMovement(slCamera *camera, double, double dy) {
    // A step that would bring zoom to 0 or below is dropped whole, which keeps the eye from
    // reaching or passing the point looked at. At zoom 5 a dy of 40 leaves 1, while a dy of 50
    // changes nothing.
    if (0.1 * dy >= camera->zoom) return;
    camera->zoom -= 0.1 * dy;
    slUpdateCamera(camera);
}

// Pans by shifting target within the plane facing the camera. The location is an offset from that
// point, so the eye moves along and slUpdateCamera is not needed. With the eye on the positive z
// axis, dx = 10 moves target by -1 in x and dy = 10 moves it by +1 in y.
void slMoveCameraWithMouseMovement(slCamera *camera, double dx, double dy) {
    const slVector yAxis = {0, 1, 0};
    slVector toEye = camera->location, side, up, step;
    slVectorNormalize(&toEye);
    slVectorCross(&toEye, &yAxis, &side);
    slVectorMul(&side, dx / 10, &step);
    slVectorAdd(&camera->target, &step, &camera->target);
    slVectorCross(&toEye, &side, &up);
    // The vector is made to point downwards, which is why the step is subtracted from target
    // below.
    if (up.y > 0) slVectorMul(&up, -1, &up);
    slVectorMul(&up, dy / 10, &step);
    slVectorSub(&camera->target, &step, &camera->target);
}

int slVectorForDrag(const slWorld *, const slCamera *camera, const slVector *objectLocation, int x, int y,
                    slVector *result) {
    constexpr double kFieldOfView = 40.0 * M_PI / 180.0;
    *result = *objectLocation;
    const slVector lookAt = slCameraLookAt(camera);
    slVector eye;
    slVectorAdd(&lookAt, &camera->location, &eye);
    slVector forward;
    slVectorSub(&lookAt, &eye, &forward);
    const slVector up = {0, 1, 0};
    slVector side;
    slVectorCross(&forward, &up, &side);
    // The side vector has no length when the view runs straight up or down, so no screen axes
    // exist. The result already holds the object's location at this point.
    if (camera->width <= 0 || camera->height <= 0 || slVectorLength(&forward) == 0 ||
        slVectorLength(&side) == 0)
        return 0;
    slVectorNormalize(&forward);
    slVectorNormalize(&side);
    slVector trueUp;
    slVectorCross(&side, &forward, &trueUp);

    // The window point unprojected at depth 1 lies on the far plane.
    const double far = camera->zClip;
    // Window coordinates become -1 to 1 across the viewport: with width 640 and origin 0, x = 480
    // gives 0.5. For y the count from the top is turned round first, so y = 0 gives 1.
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

    // The plane through the object is perpendicular to the line from the point looked at to the
    // eye.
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
    // The distances of both ends from the plane divide the segment by similar triangles: an eye
    // 100 before the plane and a far point 100 behind it give the fraction 0.5.
    slVectorMul(&segment, eyeDistance / (eyeDistance + farDistance), &segment);
    slVectorAdd(&eye, &segment, result);
    return 0;
}
