// The camera: a viewpoint orbiting a target point, plus every setting the
// renderer reads. The engine keeps one for the simulation and marks it for a
// rebuild (`recompile`) whenever what its compiled drawing shows may have
// changed; the renderer clears the mark after rebuilding. A camera is made
// with its defaults by slNewCamera and owns everything it points to.
//
// The view is held as two angles and a distance: slUpdateCamera turns them
// into `rotation` (about y by ry, then about x by rx) and `location`, the
// eye's offset from the point looked at. That point is `target`, or the root
// link of a watched multibody while one is watched. The watched link is held
// by handle, so a link freed while watched simply ends the watch.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/shape.h"
#include "util/matrix.h"
#include "util/vector.h"

struct slWorld;

// An overlay text in one of the camera's eight slots.
struct slCameraText {
    char *text = nullptr;  // owned copy, or null
    float x = 0, y = 0;    // normalised window coordinates
    slVector color = {0, 0, 0};
};

// A sprite collected while drawing one frame, sorted by depth before drawing.
struct slBillboard {
    slVector color;
    slVector position;
    int bitmap;
    unsigned char selected;
    unsigned char flag;
    float size;
    float rotation;
    float alpha;
    double z;  // depth in view coordinates, the sort key
};

struct slCamera {
    slVector lightPosition;
    slVector lightDiffuse;
    slVector lightAmbient;

    // The view's right, up and depth axes, taken from the modelview matrix
    // each frame.
    slVector billboardX, billboardY, billboardZ;
    std::vector<slBillboard> billboards;  // the frame's billboards; its size is the count

    int zClip;
    unsigned int stationaryList;
    unsigned char recompile;

    std::vector<slCameraText> texts;  // eight slots
    int textCount;                    // one more than the highest slot used
    double textScale;

    unsigned char faceMode;
    unsigned char drawLights, drawFog, drawSmooth, drawShadow, drawShadowVolumes, drawOutline, drawReflection,
        drawText, blur;
    unsigned char drawForVision;
    double blurFactor;

    slPlane shadowPlane;  // the plane shadows and reflections are drawn on

    slVector location;  // the eye relative to the point looked at
    slVector target;
    slMatrix rotation;
    uint32_t watchedLink;  // handle of the link whose location is watched, or 0
    double rx, ry;
    double zoom;

    double backgroundScrollX, backgroundScrollY;

    int width, height;
    int originX, originY;
    double aspect;
};

// The face mode that draws faces as filled polygons.
constexpr unsigned char slCameraFacePolygons = 9;
constexpr int slCameraTextSlots = 8;

slCamera *slNewCamera(int width, int height, int faceMode);
void slFreeCamera(slCamera *camera);

// The point to which a dragged object at objectLocation moves when the mouse
// is at window coordinates (x, y), y counted from the top: the window point
// seen through the camera's viewport and its 40-degree perspective (near
// 0.1, far zClip) from the eye, on the far plane, joined to the eye; where
// that segment meets the plane through the object facing the camera is the
// result. A camera that has no view (an empty viewport, the eye on the point
// looked at) leaves the object where it is. `world` is not consulted.
// Answers 0.
int slVectorForDrag(const slWorld *world, const slCamera *camera, const slVector *objectLocation, int x,
                    int y, slVector *result);

// Recomputes rotation and location from rx, ry and zoom (angles reduced to
// [0, 2 pi), a NaN angle reset to 0).
void slUpdateCamera(slCamera *camera);

// The point the camera looks at: the watched location while a watched link
// lives, else target.
slVector slCameraLookAt(const slCamera *camera);
// Watches the location of a link (by its handle); 0 ends the watch.
void slCameraWatch(slCamera *camera, uint32_t linkHandle);
// The watched location, or null when nothing (alive) is watched.
const slVector *slCameraWatchLocation(const slCamera *camera);

// Slot 0 to 7; a null colour is black. Out of range: a message, no change.
void slSetCameraText(slCamera *camera, int slot, const char *text, double x, double y, const slVector *color);

void slAddBillboard(slCamera *camera, const slVector *color, const slVector *position, int bitmap,
                    double size, double rotation, double alpha, int selected, double z, int flag);
// By increasing z.
void slSortBillboards(slCamera *camera);

// Makes the face of the shape that looks most along `up` the shadow plane
// (moved by the position's location) and flags it as shadow catching and
// reflective; with no face looking up at all, shadows are switched off.
void slSetShadowCatcher(slCamera *camera, slShape *shape, const slVector *up, const slPosition *position);

// Interactive helpers for a front end.
void slRotateCameraWithMouseMovement(slCamera *camera, double dx, double dy, double angle);
void slZoomCameraWithMouseMovement(slCamera *camera, double dx, double dy);
void slMoveCameraWithMouseMovement(slCamera *camera, double dx, double dy);
