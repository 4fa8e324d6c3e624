// The vision internal functions: perspectives (cameras of an agent's own,
// render/vision.h) made, placed, rendered on request or with every frame of
// the world, and read pixel by pixel. Pixel (x, y) counts from the
// bottom-left corner of the picture. Without drawing (no context) a
// perspective's picture stays black.
#pragma once

#include "lang/zaEval.h"

struct zaNamespace;

// Registers the vision functions, in their fixed order, into
// `internalFunctions`.
void zaInitVisionFuncs(zaNamespace *internalFunctions);
