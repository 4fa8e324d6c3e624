// The camera: a viewpoint orbiting a target point, plus every setting the
// renderer reads. The engine keeps one for the simulation and marks it for a
// rebuild (`recompile`) whenever what its compiled drawing shows may have
// changed; the renderer clears the mark after rebuilding. A camera is made
// with its defaults by slNewCamera and owns everything it points to.
#pragma once

#include "util/matrix.h"
#include "util/vector.h"

struct slWorld;

struct slCamera {
    slVector lightPosition;
    slVector lightDiffuse;
    slVector lightAmbient;

    int zClip;
    unsigned int stationaryList;
    unsigned char recompile;

    double textScale;
    unsigned char faceMode;
    unsigned char drawText;
    double blurFactor;

    slVector location;
    slVector target;
    slMatrix rotation;
    slVector *watchLocation;
    double rx, ry;
    double zoom;

    int width, height;
    int originX, originY;
    double aspect;
};

// The face mode that draws faces as filled polygons.
constexpr unsigned char slCameraFacePolygons = 9;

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
