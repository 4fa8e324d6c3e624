// Terrains: square height fields lying in the world as world objects. Grid
// point [x][z] lies at position + (x * xscale, heights[x][z], z * xscale);
// `side` is 2^power + 1. The world reads `position` and the bounding box
// `min`/`max` in place.
//
// So far a terrain is only made, placed and freed, with its box kept; the
// fractal generator, normals and the collision tests come with the terrain
// functions.
#pragma once

#include <vector>

#include "util/vector.h"

struct slTerrain {
    std::vector<float> heights;  // side * side, [x][z] at x * side + z
    int initialized = 0;
    int side = 0;
    int drawMode = 0;
    double xscale = 1;
    slVector position = {0, 0, 0};
    slVector max = {0, 0, 0};
    slVector min = {0, 0, 0};
    double heightRange = 0;
    double minHeight = 0;
    slVector valleyColor = {0, 0, 0};
    slVector peakColor = {0, 0, 0};
};

slTerrain *slNewTerrain(int power, double xscale);
void slFreeTerrain(slTerrain *terrain);
void slTerrainSetLocation(slTerrain *terrain, const slVector *center);
void slTerrainBoundingBox(slTerrain *terrain);
