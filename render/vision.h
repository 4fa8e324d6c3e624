// Vision perspectives: a camera of an agent's own whose picture is kept as
// three byte buffers, one per channel, width x height bytes each, rows bottom
// first: pixel (x, y) is byte x + y * width, (0, 0) the bottom-left corner.
// The world lists the perspectives it renders after each frame (slWorld's
// visions); a perspective is also rendered on request (slRenderVision).
#pragma once

#include <vector>

#include "util/vector.h"

struct slCamera;
struct slWorld;

struct slVision {
    slCamera *camera = nullptr;  // owned
    std::vector<unsigned char> red, green, blue;
};

// A perspective of width x height pixels (both at least 1), looking from the
// origin towards (1, 0, 0), with zeroed buffers; null for a size below 1 or
// above slMaxVisionSide.
slVision *slNewVision(int width, int height);
void slFreeVision(slVision *vision);
// The eye at position, looking at target.
void slPositionVision(slVision *vision, const slVector *position, const slVector *target);

// Draws the world as the perspective sees it into its buffers: 0, or -1
// without drawing (the buffers keep what they held).
int slRenderVision(slWorld *world, slVision *vision);

// The largest side of a perspective, in pixels.
constexpr int slMaxVisionSide = 4096;
