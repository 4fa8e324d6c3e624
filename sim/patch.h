// Patch grids: a box of space divided into xCount * yCount * zCount cells,
// each holding one language instance, a colour and a transparency. Patches
// take no part in physics; the world keeps the grids so that the renderer can
// draw them. patches[z][y][x] is the cell whose minimum corner is
// startPosition + (x, y, z) scaled by patchSize.
#pragma once

#include <vector>

#include "util/vector.h"

struct slPatch {
    // The patch's language instance, not owned; the function layer keeps the
    // instance's handle here, so a freed instance reads as none.
    void *data = nullptr;
    float transparency = 1.0f;
    slVector color = {0, 0, 0};
    slVector location = {0, 0, 0};
};

struct slPatchGrid {
    int xCount = 0, yCount = 0, zCount = 0;
    slVector startPosition = {0, 0, 0};
    slVector patchSize = {0, 0, 0};
    std::vector<std::vector<std::vector<slPatch>>> patches;  // [z][y][x]
};

// The most patches one grid may hold; a larger grid is refused rather than
// left to exhaust the memory.
constexpr long long kMaxPatchCount = 1LL << 24;

// A new grid, or null when a count is 0 or less or the grid would hold more
// than kMaxPatchCount patches (with a message).
slPatchGrid *slNewPatchGrid(const slVector *center, const slVector *patchSize, int xCount, int yCount,
                            int zCount);
void slFreePatchGrid(slPatchGrid *grid);
void slInitPatch(slPatch *patch);
void slPatchSetData(slPatch *patch, void *data);
// The patch containing the location, or null outside the grid.
slPatch *slPatchForLocation(slPatchGrid *grid, const slVector *location);
